# QUIT.COM: ends the emulated PC that runs the batch: a byte to port F4h, QEMU's isa-debug-exit
# device, ends QEMU with status 1. Built by dos-twin as vector.S.
        .code16
        .text
        .globl _start
_start:
        movb    $0, %al
        outb    %al, $0xF4
        movw    $0x4C00, %ax
        int     $0x21
