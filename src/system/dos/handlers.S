# The two interrupt handlers QUELVAN.COM installs for its whole run. The
# break handler returns at once. The critical-error handler writes down what
# DOS told it and abandons the request, so that the failure is raised from the
# program's own flow and DOS's abort/retry prompt never shows. Real kernels
# return a code of their own after Fail, so the handler also raises a flag
# that the layer clears before each request and reads after it.
        .code16

# What the last critical-error call was told; the layout is checked against
# dos_services.cpp by static_asserts there.
        .equ    record_code, 0          # DI low byte
        .equ    record_flags, 1         # AH: bit 7 clear on a disk error, bit 3 Fail allowed
        .equ    record_attributes, 2    # attribute word of the device header at BP:SI
        .equ    record_extended, 4      # service 59h asked inside the call; 0 before DOS 3.0
        .equ    record_ignore, 6        # nonzero: answer Ignore (during the disk reset)
        .equ    record_raised, 7        # set by every call; cleared by the layer
        .equ    record_size, 8

        .equ    answer_ignore, 0
        .equ    answer_fail, 3
        .equ    fail_allowed, 0x08
        .equ    failed_on_critical_error, 0x53

        .section .bss.quelvan_critical_record, "aw", @nobits
        .globl  quelvan_critical_record
quelvan_critical_record:
        .skip   record_size

        .section .text.quelvan_break_handler, "ax"
        .globl  quelvan_break_handler
quelvan_break_handler:
        iret

        .section .text.quelvan_critical_handler, "ax"
        .globl  quelvan_critical_handler
quelvan_critical_handler:
        push    %ds
        push    %bx
        push    %es
        mov     %cs, %bx
        mov     %bx, %ds
        movb    $1, quelvan_critical_record + record_raised
        movb    %ah, quelvan_critical_record + record_flags
        mov     %di, %bx
        movb    %bl, quelvan_critical_record + record_code
        mov     %bp, %es
        mov     %es:4(%si), %bx
        mov     %bx, quelvan_critical_record + record_attributes
        movw    $0, quelvan_critical_record + record_extended
        cmpb    $3, quelvan_dos_version     # major version, as start.S kept it
        jb      1f
        push    %ax                     # 59h clobbers all of these
        push    %cx
        push    %dx
        push    %si
        push    %di
        push    %bp
        push    %ds
        mov     $0x59, %ah
        xor     %bx, %bx
        int     $0x21
        pop     %ds
        mov     %ax, quelvan_critical_record + record_extended
        pop     %bp
        pop     %di
        pop     %si
        pop     %dx
        pop     %cx
        pop     %ax
1:      cmpb    $0, quelvan_critical_record + record_ignore
        jne     ignore
        cmpb    $3, quelvan_dos_version
        jb      unwind                  # DOS 2.x has no Fail
        testb   $fail_allowed, quelvan_critical_record + record_flags
        jz      unwind                  # DOS would turn a refused Fail into Abort
        mov     $answer_fail, %al
        jmp     answer
ignore: mov     $answer_ignore, %al
answer: pop     %es
        pop     %bx
        pop     %ds
        iret

# Return straight to the INT 21h caller: below this handler's own return
# frame DOS left the caller's AX BX CX DX SI DI BP DS ES and its INT 21h
# frame. DOS settles its own state at the next request above 0Ch.
unwind: pop     %es
        pop     %bx
        pop     %ds
        add     $6, %sp                 # the frame back into DOS
        pop     %ax
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        push    %bp
        mov     %sp, %bp
        orb     $1, 6(%bp)              # carry set in the caller's flags
        pop     %bp
        mov     $failed_on_critical_error, %ax
        iret
