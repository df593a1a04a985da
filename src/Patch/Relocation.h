#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Patch/CodeFlow.h"
#include "Patch/Instruction.h"

namespace Patch
{
	// Whole instructions of the game's code moved into a copy that does the same from
	// where the copy lies, so that a jump can take their place: what function_entry and
	// mid_function write at their site. It only computes: nothing is read or written here
	// beyond the bytes given. Platform-neutral.
	//
	// Each moved instruction's copy has a length of its own, whatever the copy's address:
	// - one with no relative operand: the same bytes;
	// - a rip-relative memory operand: the same bytes, disp32 recomputed;
	// - a call (E8): E8 rel32, 5 bytes; a jump (EB, E9): E9 rel32, 5 bytes; a conditional
	//   jump (7x, 0F 8x): 0F 8x rel32, 6 bytes; each to the same target (prefixes are
	//   dropped: branch hints and bnd change nothing that the copy needs);
	// and after them E9 rel32, the jump back to the first instruction not moved.
	//
	// A return or a jump (one of another module's hook, E9 or FF 25, among them) is moved
	// when it ends at or past the bytes needed. When they run on past it, the bytes after
	// it belong to no path through the function (padding, data or another function) and
	// must not be overwritten: the function is refused as ending there, as it is for int3
	// anywhere in them.

	inline constexpr std::size_t jump_length = 5;  // E9 rel32: what a hook writes at its site

	// The most a copy of the instructions that cover a_cover bytes (1 or more) can take, for
	// counting a trampoline's room before the game's code is read: those before the last
	// instruction grow at most threefold (a 2-byte conditional jump becomes 6), the last is
	// at most max_instruction_length bytes, and the jump back follows.
	[[nodiscard]] constexpr std::size_t max_copy_size(std::size_t a_cover = jump_length) noexcept
	{
		return 3 * (a_cover - 1) + max_instruction_length + jump_length;
	}

	struct MoveRequest
	{
		// The game's code as it can be read without fault: its code section, or at least
		// from the function's start to the section's end. The search for branches into the
		// moved bytes (CodeFlow.h) follows paths through it.
		CodeWindow code;
		// Where the search starts, besides the site: the start of the function that holds
		// the site. A function_entry passes its site; a mid_function the start that the
		// game's unwind table gives for its site, or its site where the table has none.
		std::uint64_t function{ 0 };
		std::uint64_t site{ 0 };             // where the jump is written: the first instruction moved
		std::size_t   cover{ jump_length };  // how many bytes from the site the jump takes
	};

	struct MovedInstruction
	{
		std::size_t game_offset{ 0 };  // from the site
		std::size_t copy_offset{ 0 };  // from the copy's start
	};

	struct Moved
	{
		std::vector<std::uint8_t>     copy;               // the copy's bytes, right at the address it was made for only
		std::size_t                   moved_length{ 0 };  // the game's bytes that the copy replaces, from the site: at least cover
		std::vector<MovedInstruction> instructions;       // in order; the jump back is the copy's last jump_length bytes
	};

	enum class MoveRefusal
	{
		undecodable,        // bytes that are no instruction, or the code ends among them
		unmovable,          // an instruction whose meaning depends on where it lies, in no form that does the same from the copy
		function_ends,      // a return, a jump or int3 inside the bytes the jump needs
		branch_into_moved,  // a branch that leads into the moved bytes past their first byte
		unreachable,        // a target, or a rip-relative operand's address, beyond the copy's 32-bit reach
	};

	struct Refused
	{
		MoveRefusal  reason{ MoveRefusal::undecodable };
		std::int64_t offset{ 0 };  // of the instruction named, from the site (before it: negative)
		std::string  instruction;  // its disassembly, Intel syntax; empty for bytes that are none
		// Names the instruction and why, to follow the place that the caller names: "its
		// instruction at +0x3, `jb +0x1`, leads back into the 5 bytes that would move".
		std::string text;
	};

	// The whole instructions from a site that cover the bytes its jump takes, decoded and
	// checked, with everything but their copy's reach: what a kind reads, before the
	// trampoline's room is counted and the copy placed.
	class MovePlan
	{
	public:
		// The game's bytes that the copy replaces, from the site: at least the request's cover.
		[[nodiscard]] std::size_t moved_length() const noexcept { return _bytes.size(); }

		// The copy's size, the same wherever it lies.
		[[nodiscard]] std::size_t copy_size() const noexcept { return _copy_size; }

		// The copy for a_copy, where it will lie; refused (unreachable) only where a target,
		// a rip-relative operand's address or the jump back lies beyond its reach.
		[[nodiscard]] std::variant<Moved, Refused> copy_at(std::uint64_t a_copy) const;

	private:
		friend std::variant<MovePlan, Refused> plan_move(const MoveRequest& a_request);

		struct Piece
		{
			std::size_t offset{ 0 };  // from the site
			Instruction instruction;
		};

		std::uint64_t             _site{ 0 };
		std::vector<std::uint8_t> _bytes;  // the game's bytes that move, kept: the plan outlives the read
		std::vector<Piece>        _pieces;
		std::size_t               _copy_size{ 0 };
	};

	// The plan for moving the instructions at a_request.site, or why they cannot move.
	[[nodiscard]] std::variant<MovePlan, Refused> plan_move(const MoveRequest& a_request);
}
