// The predicate's cost on the game's input path: reached through a patched call and its
// trampoline stub, against the same routine calling the predicate directly.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "SFSE/Trampoline.h"
#include "SprintCheck.h"
#include "Timing.h"
#include "support/UniqueVirtualMemory.h"

// Redirects a call inside one routine through a trampoline stub to the predicate, then times that
// routine against one that calls the predicate directly. The patch comes first and is checked by
// its bytes and by two answers, because the timing would otherwise measure some other path.
// Batches of the two routines then alternate, and their medians and ratio go to the figures file
// and the console. A missed target is printed but leaves the exit code at success.
extern "C"
{
	bool bench_direct_routine(const InputEvent* a_event);
	bool bench_patched_routine(const InputEvent* a_event);

	// What the patched routine calls before the patch: never true, so that a patch that
	// did not take shows at once.
	bool bench_unpatched_check(const InputEvent*) { return false; }
}

namespace
{
	using routine_t = bool (*)(const InputEvent*);

	// Must stay a multiple of the event count, so that each batch plays whole rounds: 20,000,000 /
	// 4 = 5,000,000 presses, the exact number ns_per_call checks for.
	constexpr std::size_t  calls_per_batch = 20'000'000;
	constexpr std::size_t  batches = 9;
	constexpr std::size_t  arena_size = 64;
	// The call starts 12 bytes into bench_patched_routine; a change to the instructions before it
	// has to change this offset too.
	constexpr std::size_t  call_site_offset = 0xC;
	// One opcode byte and a four-byte displacement.
	constexpr std::size_t  call_length = 5;
	constexpr std::uint8_t call_opcode = 0xE8;
	constexpr double       target = 1.3;

	[[noreturn]] void give_up(const char* a_what)
	{
		std::fprintf(stderr, "hot path benchmark: %s\n", a_what);
		std::exit(EXIT_FAILURE);
	}

	InputEvent make_event(float a_value, float a_held) noexcept
	{
		InputEvent event{};
		event.value = a_value;
		event.held = a_held;
		return event;
	}

	// A press, the frames while the control stays down, and idle frames: what the game
	// hands the predicate between releases.
	const std::array<InputEvent, 4> events{ make_event(1.0f, 0.0f), make_event(1.0f, 0.5f), make_event(1.0f, 0.5f), make_event(0.0f, 0.0f) };

	std::uint64_t site() noexcept
	{
		return reinterpret_cast<std::uint64_t>(&bench_patched_routine) + call_site_offset;
	}

	// The displacement counts from the end of the call and is sign-extended, so that a stub below
	// the site works too: site 0x1000 with displacement -0x105 gives 0x1005 - 0x105 = 0xF00.
	std::uint64_t call_target(std::uint64_t a_site) noexcept
	{
		std::int32_t displacement = 0;
		// The displacement follows the opcode byte and need not be aligned, hence the copy instead
		// of a direct read.
		std::memcpy(&displacement, reinterpret_cast<const void*>(a_site + 1), sizeof(displacement));
		return a_site + call_length + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement));
	}

	// The plug-in's patch, made the way its listener makes it, in this program's code.
	void patch(SFSE::Trampoline& a_trampoline)
	{
		// The arena has to lie near the site, since a 32-bit displacement reaches about 2 GiB
		// either way.
		auto* const block = SFSE::Trampoline::do_create(arena_size, site());
		if (!block) {
			give_up("no arena near the routine");
		}
		a_trampoline.adopt_arena(block, arena_size, [](void* a_block, std::size_t) { support::free_virtual_memory(a_block); });
		a_trampoline.write_5call(site(), reinterpret_cast<std::uint64_t>(&sprint_toggle_check));

		// This was the first write to the trampoline, so its stub is looked for at the very start
		// of the arena.
		const auto* const stub = a_trampoline.arena_start();
		std::uint64_t     destination = 0;
		// The stub is FF 25, a jump through memory, with a four-byte displacement; the eight-byte
		// destination is read right behind those six bytes.
		std::memcpy(&destination, stub + 6, sizeof(destination));
		const bool via_stub = *reinterpret_cast<const std::uint8_t*>(site()) == call_opcode && call_target(site()) == reinterpret_cast<std::uint64_t>(stub) &&
							  stub[0] == std::byte{ 0xFF } && stub[1] == std::byte{ 0x25 } && destination == reinterpret_cast<std::uint64_t>(&sprint_toggle_check);
		// The routine runs only once the bytes are right. The fresh press must then answer true,
		// which bench_unpatched_check cannot do, and the press held for 0.5 must answer false.
		if (!via_stub || !bench_patched_routine(&events[0]) || bench_patched_routine(&events[1])) {
			give_up("the patch did not take");
		}
	}

	template <routine_t Routine>
	double ns_per_call()
	{
		std::size_t pressed = 0;
		const auto  start = bench::now_ns();
		for (std::size_t i = 0; i < calls_per_batch; ++i) {
			// Adding up the answers keeps the calls from being optimized away and gives the check
			// below its count: one event in four is a press.
			pressed += Routine(&events[i % events.size()]);
		}
		const auto elapsed = bench::now_ns() - start;
		if (pressed != calls_per_batch / events.size()) {
			give_up("the predicate answered wrongly");
		}
		return static_cast<double>(elapsed) / static_cast<double>(calls_per_batch);
	}
}

int main(int a_argc, char** a_argv)
{
	if (a_argc != 2) {
		std::fprintf(stderr, "usage: hotpath_bench FIGURES\n");
		return EXIT_FAILURE;
	}
	SFSE::Trampoline trampoline{ "Benchmark Trampoline" };
	patch(trampoline);

	std::vector<double> patched;
	std::vector<double> direct;
	for (std::size_t i = 0; i < batches; ++i) {
		patched.push_back(ns_per_call<bench_patched_routine>());
		direct.push_back(ns_per_call<bench_direct_routine>());
	}
	const auto patched_ns = bench::median(patched);
	const auto direct_ns = bench::median(direct);
	const auto ratio = patched_ns / direct_ns;

	std::ofstream out{ a_argv[1], std::ios::trunc };
	for (std::size_t i = 0; i < batches; ++i) {
		out << fmt::format("hot_patched_run{} {:.4f} ns\nhot_direct_run{} {:.4f} ns\n", i, patched[i], i, direct[i]);
	}
	out << fmt::format("hot_patched_median {:.4f} ns\nhot_direct_median {:.4f} ns\nhot_patched_over_direct {:.4f}\n", patched_ns, direct_ns, ratio);

	fmt::print("hot path: {:.3f} ns per call through the patched site and its stub, {:.3f} ns per direct call: {:.2f}x (target <= {}x): {}\n",
		patched_ns, direct_ns, ratio, target, ratio <= target ? "met" : "MISSED");
	return EXIT_SUCCESS;
}
