# QUIT.COM: ends QEMU through its isa-debug-exit device at port F4h. Build as floor.S.
        .code16
        .text
        .globl _start
_start:
        movb    $0, %al
        outb    %al, $0xF4
        movw    $0x4C00, %ax
        int     $0x21
