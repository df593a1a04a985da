# Two copies of the game's sprint routine, laid out like it: a Win64 function of one
# argument whose 5-byte relative call at +0xC passes the event on and returns the
# callee's boolean. The patched one is rewritten at run time to reach the predicate
# through a trampoline stub; the direct one calls the predicate itself.
	.intel_syntax noprefix
	.text

	.macro sprint_routine name, callee
	.globl \name
	.def \name; .scl 2; .type 32; .endef
	.p2align 4
	.seh_proc \name
\name:
	push rbp
	.seh_pushreg rbp
	mov rbp, rsp
	.seh_setframe rbp, 0
	sub rsp, 32                       # shadow space; RSP is 16-byte aligned again
	.seh_stackalloc 32
	.seh_endprologue
	.org \name + 0xC, 0x90
	call \callee                      # RCX is still the event
	mov rsp, rbp
	pop rbp
	ret
	.seh_endproc
	.endm

	# sprint_toggle_check(const InputEvent*), by its C++ name.
	sprint_routine bench_direct_routine, _Z19sprint_toggle_checkPK10InputEvent
	sprint_routine bench_patched_routine, bench_unpatched_check
