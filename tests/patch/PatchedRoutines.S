# The test program's own game code for the patching layer: for each kind of change a
# routine that runs through the place it changes and answers what it reached. Each place
# follows a marker instruction (B9/B8/41 B8 with an immediate 0x0C5A00nn) that a pattern
# finds once in the program's code; the patterns leave out the bytes that a change or
# another module's change turns, so that they still find the place afterwards.
	.intel_syntax noprefix
	.text

# The game's routine that the changed places reach: answers 7.
	.p2align 4
patch_game_answer:
	mov eax, 7
	ret

# E8 disp32 at +5.
	.globl patch_call5_routine
	.p2align 4
patch_call5_routine:
	mov ecx, 0x0C5A0001
	.byte 0xE8
	.long patch_game_answer - (. + 4)
	ret

# E9 disp32 at +5.
	.globl patch_jump5_routine
	.p2align 4
patch_jump5_routine:
	mov ecx, 0x0C5A0002
	.byte 0xE9
	.long patch_game_answer - (. + 4)

# FF 15 disp32 at +5, through a pointer in the game's data.
	.globl patch_call6_routine
	.p2align 4
patch_call6_routine:
	mov ecx, 0x0C5A0003
	call qword ptr [rip + patch_game_answer_pointer]
	ret

# FF 25 disp32 at +5.
	.globl patch_jump6_routine
	.p2align 4
patch_jump6_routine:
	mov ecx, 0x0C5A0004
	jmp qword ptr [rip + patch_game_answer_pointer]

# A virtual call through slot 1 of patch_vtable, whose address a RIP-relative load at +6
# holds.
	.globl patch_vtable_routine
	.p2align 4
patch_vtable_routine:
	mov r8d, 0x0C5A0005
	lea rax, [rip + patch_vtable]
	jmp qword ptr [rax + 8]

	.p2align 4
patch_vtable_second:
	mov eax, 11
	ret

# A call of an imported function of a system DLL: the OEM code page.
	.globl patch_import_routine
	.p2align 4
patch_import_routine:
	sub rsp, 40
	call qword ptr [rip + __imp_GetOEMCP]
	add rsp, 40
	ret

# A branch at +10 (EB 05) over a second answer: 0x0C5A0007, or 0x0C5A0008 once it is a no-op.
	.globl patch_branch_routine
	.p2align 4
patch_branch_routine:
	mov edx, 0x0C5A000E
	mov eax, 0x0C5A0007
	.byte 0xEB, 0x05
	mov eax, 0x0C5A0008
	ret

# Twelve bytes at +5 that a longer byte patch rewrites: 0x0C5A0009, or 0x0C5A000B once
# rewritten.
	.globl patch_long_routine
	.p2align 4
patch_long_routine:
	mov ecx, 0x0C5A000D
	mov eax, 0x0C5A0009
	.byte 0xEB, 0x05
	mov eax, 0x0C5A000A
	ret

# Two routines alike, for a pattern that matches twice.
	.globl patch_twin_routines
	.p2align 4
patch_twin_routines:
	mov eax, 0x0C5A000C
	ret
	.p2align 4
	mov eax, 0x0C5A000C
	ret

	.data
	.p2align 3
patch_game_answer_pointer:
	.quad patch_game_answer

	.globl patch_data_word
	.p2align 3
patch_data_word:
	.quad 0

# A vtable in read-only data: slot 0 and 1 lead to game code, slot 2 to data.
	.section .rdata, "dr"
	.globl patch_vtable
	.p2align 3
patch_vtable:
	.quad patch_game_answer
	.quad patch_vtable_second
	.quad patch_data_word
