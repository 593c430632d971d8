/* contract_call: calls a module's routine as the host does and records what the call left.

   uint32_t contract_call(const ContractCall* call, ContractResult* result);   (cdecl)

   Before the call it loads the FPU environment the call asks for (control word, preset status
   flags, an empty register stack), pushes the argument words, puts known values in ebx, esi,
   edi and ebp and clears the direction flag. After it, it records the bytes the callee popped,
   the four registers, eflags, eax and edx, the control, status and tag words, and the top of
   the x87 stack; then it empties the FPU, restores the caller's control word, stack and
   registers. Layouts are those of ThunkCall and ThunkResult in contract_call_win32.cpp. The FPU's
   last instruction pointer is kept too: with an exception pending at the return, it names the
   instruction that raised it.

   contract_fault_resume is where the gauge host's exception handler sends a call that faulted:
   it does the same clean-up from whatever state the callee left. */

#define SENTINEL_EBX 0xB1B1B1B1
#define SENTINEL_ESI 0x5151E515
#define SENTINEL_EDI 0xD1D1D1D1
#define SENTINEL_EBP 0xBEBFBEBF

        .data
        .balign 4
result_address:   .long 0
outer_esp:        .long 0
esp_at_call:      .long 0
esp_after:        .long 0
edx_after:        .long 0
call_target:      .long 0
outer_control:    .word 0, 0
fpu_environment:  .space 28

        .globl _contract_sentinels
_contract_sentinels:
        .long SENTINEL_EBX, SENTINEL_ESI, SENTINEL_EDI, SENTINEL_EBP

        .text
        .globl _contract_call
_contract_call:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 20(%esp), %eax          /* call */
        movl 24(%esp), %edx          /* result */
        movl %edx, result_address
        movl %esp, outer_esp
        fnstcw outer_control
        /* A gap, so that a callee that pops too much cannot reach the saved registers. */
        subl $64, %esp

        /* The FPU as the host sets it: its control word, its status flags, no values. */
        fnstenv fpu_environment
        movw 12(%eax), %cx
        movw %cx, fpu_environment
        movw 14(%eax), %cx
        movw %cx, fpu_environment + 4
        movw $0xFFFF, fpu_environment + 8
        fldenv fpu_environment

        movl (%eax), %ecx
        movl %ecx, call_target
        movl 4(%eax), %ecx           /* argument words, pushed last first */
        movl 8(%eax), %esi
1:      testl %ecx, %ecx
        jz 2f
        pushl -4(%esi,%ecx,4)
        decl %ecx
        jmp 1b
2:      movl %esp, esp_at_call
        movl $SENTINEL_EBX, %ebx
        movl $SENTINEL_ESI, %esi
        movl $SENTINEL_EDI, %edi
        movl $SENTINEL_EBP, %ebp
        cld
        call *call_target

        movl %esp, esp_after
        movl %edx, edx_after
        movl result_address, %edx
        movl %ebx, 4(%edx)
        movl %esi, 8(%edx)
        movl %edi, 12(%edx)
        movl %ebp, 16(%edx)
        pushfl
        popl 20(%edx)
        movl %eax, 24(%edx)
        movl edx_after, %eax
        movl %eax, 28(%edx)
        movl esp_after, %eax
        subl esp_at_call, %eax
        movl %eax, (%edx)
        /* fnstenv and everything after it run with every exception masked. */
        fnstenv fpu_environment
        movw fpu_environment, %ax
        movw %ax, 32(%edx)
        movw fpu_environment + 4, %ax
        movw %ax, 34(%edx)
        movw fpu_environment + 8, %ax
        movw %ax, 36(%edx)
        movl fpu_environment + 12, %eax
        movl %eax, 48(%edx)
        fstl 40(%edx)

        .globl _contract_fault_resume
_contract_fault_resume:
        fnclex
        fninit
        fldcw outer_control
        movl outer_esp, %esp
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        xorl %eax, %eax
        ret
