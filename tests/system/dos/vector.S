# VECTOR.COM: prints the INT 1Ch vector as it stands in the interrupt table, segment:offset in
# hexadecimal and a line end ("F000:FEA5"); dos-twin compares it before the first run and after
# the last. Built by dos-twin: as --32, then ld -m elf_i386 -Ttext=0x100 --oformat=binary.
        .code16
        .text
        .globl _start
_start:
        xorw    %ax, %ax
        movw    %ax, %es
        movw    %es:0x72, %ax   # the segment
        call    hex4
        movb    $':', %dl
        call    put
        movw    %es:0x70, %ax   # the offset
        call    hex4
        movb    $'\r', %dl
        call    put
        movb    $'\n', %dl
        call    put
        movw    $0x4C00, %ax
        int     $0x21

# The four hexadecimal digits of AX, highest first.
hex4:   movw    $4, %cx
1:      rolw    $4, %ax
        movb    %al, %dl
        andb    $0x0F, %dl
        addb    $'0', %dl
        cmpb    $'9', %dl
        jbe     2f
        addb    $'A' - '0' - 10, %dl
2:      call    put
        loop    1b
        ret

# DL to standard output (INT 21h AH=02h, which changes AL).
put:    pushw   %ax
        movb    $0x02, %ah
        int     $0x21
        popw    %ax
        ret
