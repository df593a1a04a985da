# The game routines that the script plays after the post-load message, one for each kind
# of change a plug-in makes to the game's code. Each answers a fixed number, so that another
# answer shows that a plug-in's code ran. Win64 functions of no argument that return an int
# in EAX.
#
# The routines are linked in three copies, the layouts, one after the other: a build of
# the game uses one of them and blanks the others (Game.cpp), so that the routines sit at
# other offsets from one build to another while the bytes of each routine stay the same.
# Every byte that Game.h promises (the places plug-ins change, the patterns that find them)
# is written out here; keep the two in step.
	.intel_syntax noprefix

# What the routines reach, shared by the layouts: the class's vtable in read-only data,
# the pointer of the indirect call and the setting that the branch tests, in writable data.
	.section .rdata, "dr"
	.p2align 3
	.globl game_vtable
game_vtable:
	.quad game_vtable_release
	.quad game_vtable_answer          # slot 1, the one the routine calls
	.quad game_vtable_release

	.data
	.p2align 3
	.globl game_indirect_target
game_indirect_target:
	.quad game_indirect_answer
	.globl game_branch_setting
game_branch_setting:
	.long 1                           # not 0: the branch is taken

	.text
# The vtable's functions and the target of the indirect call: the game's own answers.
	.p2align 4
game_vtable_release:
	xor eax, eax
	ret
	.p2align 4
	.globl game_vtable_answer
game_vtable_answer:
	mov eax, 7
	ret
	.p2align 4
	.globl game_indirect_answer
game_indirect_answer:
	mov eax, 21
	ret

.macro layout n
	.p2align 4
	.globl game_layout_begin_\n
game_layout_begin_\n:

# A game object on the stack whose vtable pointer the routine fills; it calls slot 1 with
# the object as `this` and an argument in EDX.
	.p2align 4
	.def game_vtable_routine_\n; .scl 2; .type 32; .endef
	.seh_proc game_vtable_routine_\n
game_vtable_routine_\n:
	sub rsp, 56                       # 48 83 EC 38; shadow space and the object
	.seh_stackalloc 56
	.seh_endprologue
	lea rax, [rip + game_vtable]      # +4: 48 8D 05 rel32
	mov [rsp + 32], rax               # +11: 48 89 44 24 20
	lea rcx, [rsp + 32]               # +16: 48 8D 4C 24 20
	mov edx, 0x7AB1E                  # +21: BA 1E AB 07 00
	mov rax, [rcx]                    # +26: 48 8B 01
	call qword ptr [rax + 8]          # +29: FF 50 08
	add rsp, 56
	ret
	.seh_endproc

# A call of an imported function: KERNEL32.dll!MulDiv(6, 7, 1), 42.
	.p2align 4
	.def game_import_routine_\n; .scl 2; .type 32; .endef
	.seh_proc game_import_routine_\n
game_import_routine_\n:
	sub rsp, 40                       # 48 83 EC 28
	.seh_stackalloc 40
	.seh_endprologue
	mov ecx, 6                        # +4: B9 06 00 00 00
	mov edx, 7                        # +9: BA 07 00 00 00
	mov r8d, 1                        # +14: 41 B8 01 00 00 00
	call qword ptr [rip + __imp_MulDiv]  # +20: FF 15 rel32, through the import table
	add rsp, 40
	ret
	.seh_endproc

# A 6-byte indirect call through the game's pointer to game_indirect_answer.
	.p2align 4
	.def game_indirect_routine_\n; .scl 2; .type 32; .endef
	.seh_proc game_indirect_routine_\n
game_indirect_routine_\n:
	sub rsp, 40                       # 48 83 EC 28
	.seh_stackalloc 40
	.seh_endprologue
	mov ecx, 0x1D1EC7                 # +4: B9 C7 1E 1D 00
	call qword ptr [rip + game_indirect_target]  # +9: FF 15 rel32
	add rsp, 40                       # +15: 48 83 C4 28
	ret
	.seh_endproc

# A conditional branch that the game's setting takes: 31. Turned into no-ops it falls
# through: 32.
	.p2align 4
	.def game_branch_routine_\n; .scl 2; .type 32; .endef
game_branch_routine_\n:
	cmp dword ptr [rip + game_branch_setting], 0   # 83 3D rel32 00
	jne 1f                            # +7: 75 06
	mov eax, 32                       # +9: B8 20 00 00 00
	ret
1:	mov eax, 31                       # +15: B8 1F 00 00 00
	ret

	.globl game_layout_end_\n
game_layout_end_\n:
.endm

	layout 0
	layout 1
	layout 2

# Each layout's extent and routines, in the order of game::Layout.
	.section .rdata, "dr"
	.p2align 3
	.globl game_layouts
game_layouts:
.irp n, 0, 1, 2
	.quad game_layout_begin_\n, game_layout_end_\n
	.quad game_vtable_routine_\n, game_import_routine_\n, game_indirect_routine_\n, game_branch_routine_\n
.endr
