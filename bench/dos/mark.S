# MARK.COM: writes the text after its name, and a line end, to QEMU's debug console (port E9h,
# -debugcon), where the host takes the time of each line. Build as floor.S.
        .code16
        .text
        .globl _start
_start:
        movw    $0x81, %si
        movb    0x80, %cl
        xorb    %ch, %ch
        movw    $0xE9, %dx
        cld
        jcxz    done
1:      lodsb
        outb    %al, %dx
        loop    1b
done:   movb    $'\n', %al
        outb    %al, %dx
        movw    $0x4C00, %ax
        int     $0x21
