// The .COM's start-up and its register-level glue to DOS and the BIOS. A .COM starts with
// CS = DS = ES = SS = the PSP's segment, the image at offset 100h, SP near the top of the
// segment. The C++ code is 32-bit code in 16-bit segments (GCC's -m16): it needs the upper
// halves of ESP and EBP zero and ES equal to DS (its string instructions use ES:EDI).


// In top-level assembly, so the compiler that builds the rest builds this too.
asm(R"(
        .code16gcc
        .pushsection .text.start, "ax"
        .globl _start
_start:
        cld
        # The whole segment is ours only if DOS gave us 64 KiB: then SP starts at FFFEh.
        cmpw $0xFFF0, %sp
        jae 1f
        movw $not_enough_memory, %dx
        movb $0x09, %ah
        int $0x21
        movw $0x4C01, %ax
        int $0x21
1:      movl $__stack_top, %esp
        xorl %ebp, %ebp
        # DOS does not clear memory: zero the variables, and the heap and the stack as well.
        # Under QEMU (TCG) a page that once held code, here what ran before the program, keeps
        # every store into it on a slow path until that code is overwritten: a port-level
        # scan, whose sectors go to the stack, took 20 times as long for it.
        movl $__bss_start, %edi
        movl $__stack_top, %ecx
        subl %edi, %ecx
        shrl $2, %ecx
        xorl %eax, %eax
        rep stosl
        movl $__init_array_start, %ebx
2:      cmpl $__init_array_end, %ebx
        jae 3f
        calll *(%ebx)
        addl $4, %ebx
        jmp 2b
3:      calll main
        # main ends through Exit; should it return, its value is the exit code.
        movb $0x4C, %ah
        int $0x21

not_enough_memory:
        .ascii "Not enough memory.\r\n$"

# void zandrel_dos_int13/21/2f(Registers* regs): raises the interrupt with every register of
# *regs loaded (AX, BX, CX, DX, BP, SI, DI, DS, ES; the flags as the interrupt leaves them)
# and stores them all back. Offsets follow struct Registers: ax 0, bx 2, cx 4, dx 6, bp 8,
# si 10, di 12, flags 14, ds 16, es 18.
        .macro RAISE name, number
        .globl \name
\name:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        pushw %ds
        pushw %es
        movl 24(%esp), %ebx        # regs (above the return address and what was saved)
        pushl %ebx
        movw 0(%bx), %ax
        movw 4(%bx), %cx
        movw 6(%bx), %dx
        movw 10(%bx), %si
        movw 12(%bx), %di
        movw 18(%bx), %es
        pushw 2(%bx)
        pushw 8(%bx)
        pushw 16(%bx)
        popw %ds
        popw %bp
        popw %bx
        int $\number
        pushfw
        pushw %ds
        pushw %bx
        pushw %bp
        movw %ss, %bx
        movw %bx, %ds
        movl 8(%esp), %ebx         # regs, above bp, bx, ds and the flags
        movw %ax, 0(%bx)
        movw %cx, 4(%bx)
        movw %dx, 6(%bx)
        movw %si, 10(%bx)
        movw %di, 12(%bx)
        movw %es, 18(%bx)
        popw 8(%bx)
        popw 2(%bx)
        popw 16(%bx)
        popw 14(%bx)
        popl %ebx
        popw %es
        popw %ds
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        cld
        retl
        .endm

        RAISE zandrel_dos_int13, 0x13
        RAISE zandrel_dos_int21, 0x21
        RAISE zandrel_dos_int2f, 0x2F

# Interrupt handlers: plain 16-bit code, entered with any DS; they reach their variables
# through CS.
        .code16
        .globl zandrel_dos_timer_handler
zandrel_dos_timer_handler:
        # One more BIOS tick, then on to whoever had INT 1Ch before.
        incl %cs:zandrel_dos_ticks
        ljmp *%cs:zandrel_dos_old_timer

        .globl zandrel_dos_critical_error_handler
zandrel_dos_critical_error_handler:
        # Fail the call (AL = 3): the program sees a failed write, the user no prompt.
        movb $3, %al
        iret

        .globl zandrel_dos_break_handler
zandrel_dos_break_handler:
        # Ctrl-C or Ctrl-Break: noted, and DOS goes on with the call it was in; back from it
        # the program ends the run through its own Exit (exit code 1). Ended here, the run
        # would leave its files for DOS to close after giving INT 24h back to the shell, and a
        # close that meets a critical error there (a report on a write-protected floppy) hung
        # FreeDOS.
        movw $1, %cs:zandrel_dos_break_typed
        iret

        .popsection
        .pushsection .data
        .globl zandrel_dos_ticks, zandrel_dos_old_timer, zandrel_dos_timer_hooked
        .globl zandrel_dos_break_typed
        .balign 4
zandrel_dos_ticks:
        .long 0
zandrel_dos_old_timer:
        .word 0, 0
zandrel_dos_timer_hooked:
        .word 0
zandrel_dos_break_typed:
        .word 0
        .popsection
        .code16gcc
)");
