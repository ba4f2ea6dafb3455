# QUIT.COM: ends the emulated PC that runs the batch. Under QEMU a byte to port F4h (its
# isa-debug-exit device) ends it; Bochs ignores that port, and the text "Shutdown" written to
# port 8900h ends it. Built by dos-twin as vector.S.
        .code16
        .text
        .globl _start
_start:
        movb    $0, %al
        outb    %al, $0xF4
        movw    $0x8900, %dx
        movw    $shutdown, %si
        movw    $shutdown_end - shutdown, %cx
        cld
1:      lodsb
        outb    %al, %dx
        loop    1b
        movw    $0x4C00, %ax
        int     $0x21
shutdown:
        .ascii  "Shutdown"
shutdown_end:
