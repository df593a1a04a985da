# The game's sprint routine. A Win64 function of one argument: it calls the game's own
# check with the event pointer it received in RCX and returns the check's boolean in AL.
# The call must start at byte +0xC and be the 5-byte relative form, because that is the
# instruction the plug-in rewrites.
	.intel_syntax noprefix
	.text
	.globl game_sprint_routine
	.def game_sprint_routine; .scl 2; .type 32; .endef
	.p2align 4
	.seh_proc game_sprint_routine
game_sprint_routine:
	push rbp
	.seh_pushreg rbp
	mov rbp, rsp
	.seh_setframe rbp, 0
	sub rsp, 32                       # shadow space; RSP is 16-byte aligned again
	.seh_stackalloc 32
	.seh_endprologue
	.org game_sprint_routine + 0xC, 0x90
	call game_sprint_check            # RCX is still the event
	mov rsp, rbp
	pop rbp
	ret
	.seh_endproc
