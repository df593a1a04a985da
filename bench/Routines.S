# Two copies of the game's sprint routine, laid out like it. The patched one is rewritten at
# run time to reach the predicate through a trampoline stub; the direct one calls the
# predicate itself.
	.intel_syntax noprefix
	.text
#include "SprintRoutine.inc"

	# sprint_toggle_check(const InputEvent*), by its C++ name.
	sprint_routine bench_direct_routine, _Z19sprint_toggle_checkPK10InputEvent
	sprint_routine bench_patched_routine, bench_unpatched_check
