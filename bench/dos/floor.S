# FLOOR.COM: the floor of the DOS program's port-level scan. It reads N sectors (the decimal
# number after its name, 25200 if none) from LBA 0 on of the primary master as the scan does:
# READ SECTORS (no retry) for eight sectors at a time, the status register read until BSY is
# clear before the command and before every word, then the word stored into a buffer. Nothing
# else: no time-out, no error check, no output. Build: as --32, ld -Ttext=0x100 --oformat=binary.
        .code16
        # The buffer lies 16 KiB past the code, in memory zeroed first: QEMU's TCG takes every
        # store into a page that holds code, or held code that ran before, on a slow path until
        # that code is overwritten. A real PC has no such cost.
        .set    kBuffer, 0x4000
        .set    kZeroFrom, 0x1000
        .set    kZeroWords, (0xF000 - kZeroFrom) / 2
        .text
        .globl _start
_start:
        # N from the command tail at 80h.
        xorw    %bx, %bx                # N
        movw    $0x81, %si
        movb    0x80, %cl
        xorb    %ch, %ch
        jcxz    default
digits: lodsb
        subb    $'0', %al
        cmpb    $9, %al
        ja      next                    # blanks and the CR
        imulw   $10, %bx, %bx
        xorb    %ah, %ah
        addw    %ax, %bx
next:   loop    digits
        testw   %bx, %bx
        jnz     have_n
default:
        movw    $25200, %bx
have_n: cld
        movw    $kZeroFrom, %di
        movw    $kZeroWords, %cx
        xorw    %ax, %ax
        rep stosw
        xorw    %bp, %bp                # LBA bits 0..15 (the sample stays below 65536)
command:
        movw    $0x1F7, %dx
1:      inb     %dx, %al
        testb   $0x80, %al
        jnz     1b
        movw    $0x1F2, %dx
        movb    $8, %al                 # sector count
        outb    %al, %dx
        incw    %dx
        movw    %bp, %ax                # LBA 0..7
        outb    %al, %dx
        incw    %dx
        movb    %ah, %al                # LBA 8..15
        outb    %al, %dx
        incw    %dx
        xorb    %al, %al                # LBA 16..23
        outb    %al, %dx
        incw    %dx
        movb    $0xE0, %al              # LBA, master, LBA 24..27 = 0
        outb    %al, %dx
        incw    %dx
        movb    $0x21, %al              # READ SECTORS without retry
        outb    %al, %dx
        movw    $kBuffer, %di
        movw    $8*256, %cx
word:   movw    $0x1F7, %dx
2:      inb     %dx, %al
        testb   $0x80, %al
        jnz     2b
        movw    $0x1F0, %dx
        inw     %dx, %ax
        stosw
        loop    word
        addw    $8, %bp
        cmpw    %bx, %bp
        jb      command
        movw    $0x4C00, %ax
        int     $0x21

