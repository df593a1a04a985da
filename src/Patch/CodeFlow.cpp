// Following the game's code from a function's start, to find what leads into bytes that
// would move.
#include "Patch/CodeFlow.h"

#include <deque>
#include <unordered_set>

#include "Patch/Instruction.h"

namespace Patch
{
	// No value means that no entry was found on the paths followed. A path ends outside the
	// window, at code already seen or at bytes that do not decode; reaching the instruction limit
	// ends the whole search.
	std::optional<Entry> find_entry_into(const CodeWindow& a_code, std::span<const std::uint64_t> a_starts, std::uint64_t a_first, std::uint64_t a_end)
	{
		// The first byte itself is no entry: for 0x100 to 0x105, only targets 0x101 to 0x104
		// count.
		const auto                        past_first = [&](std::uint64_t a_address) { return a_address > a_first && a_address < a_end; };
		std::deque<std::uint64_t>         paths(a_starts.begin(), a_starts.end());
		std::unordered_set<std::uint64_t> seen;
		std::size_t                       followed = 0;
		while (!paths.empty()) {
			for (auto address = paths.front(); a_code.holds(address) && seen.insert(address).second; ++followed) {
				if (followed == max_followed_instructions) {
					return std::nullopt;
				}
				const auto decoded = decode(a_code.from(address), address);
				if (!decoded.instruction) {
					break;
				}
				const auto& instruction = *decoded.instruction;
				const auto  next = address + instruction.length;
				// An instruction of 4 bytes at 0xFE straddles a start of 0x100; one that ends
				// exactly there does not.
				if (address < a_first && next > a_first) {
					return Entry{ address, true };
				}
				if (instruction.branch_target) {
					if (past_first(*instruction.branch_target)) {
						return Entry{ address, false };
					}
					// A call's target is checked above but its body is not walked.
					if (instruction.placement != Placement::call) {
						paths.push_back(*instruction.branch_target);
					}
				}
				if (instruction.flow != Flow::goes_on) {
					break;
				}
				address = next;
			}
			paths.pop_front();
		}
		return std::nullopt;
	}
}
