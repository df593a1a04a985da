# Stand-in game code for the patch-site check: places where ID 129187 + 0xC may lead when
# the address library or the game build is not the one the plug-in was made for, and a
# patch of the sprint call by another plug-in.
	.intel_syntax noprefix

# A routine of the game's code whose +0xC holds another instruction than a call.
	.text
	.globl game_routine_without_call
	.p2align 4
game_routine_without_call:
	push rbp
	mov rbp, rsp
	sub rsp, 32
	.org game_routine_without_call + 0xC, 0x90
	mov eax, 1                        # B8 01 00 00 00
	mov rsp, rbp
	pop rbp
	ret

# Bytes that look like the routine, call included, but lie in the game's data.
	.data
	.globl game_routine_in_data
	.p2align 4
game_routine_in_data:
	.fill 0xC, 1, 0x90
	.byte 0xE8, 0x10, 0x00, 0x00, 0x00
	.fill 0xF, 1, 0xCC

# Another plug-in's stub inside the game's image, in an executable section of its own (not
# the game's code): it passes the call on to the game's own check.
	.section .xstub, "xr"
	.globl other_plugin_stub
	.p2align 4
other_plugin_stub:
	jmp game_sprint_check
