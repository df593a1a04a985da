#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Patch
{
	// One instruction of the game's code, decoded whole (x86-64), as far as moving it
	// elsewhere needs: its length, how what it does depends on where it lies, where it
	// leads and whether the code goes on after it. Platform-neutral; the decoder stays
	// behind this header.

	// How an instruction depends on the address it lies at.
	enum class Placement
	{
		anywhere,          // it does the same wherever it lies
		rip_relative,      // a memory operand at rip + disp32
		call,              // E8 rel32
		jump,              // EB rel8, E9 rel32
		conditional_jump,  // 7x rel8, 0F 8x rel32
		unmovable,         // any other relative target (loop, jrcxz, xbegin, ...), or one a prefix makes processor-dependent
	};

	// Whether the code goes on at the next instruction.
	enum class Flow
	{
		goes_on,
		stops,       // a return, a jump, an undefined instruction: what follows is reached only by branches
		breakpoint,  // int3: padding between functions, or a debugger's breakpoint
	};

	struct Instruction
	{
		std::uint8_t length{ 0 };
		Placement    placement{ Placement::anywhere };
		Flow         flow{ Flow::goes_on };
		// Where a relative branch leads (a call, jump, conditional jump, loop, jrcxz, xbegin).
		std::optional<std::uint64_t> branch_target;
		// A rip-relative operand: the address it names, and where its disp32 lies from the
		// instruction's first byte.
		std::uint64_t operand_address{ 0 };
		std::uint8_t  displacement_offset{ 0 };
		std::uint8_t  condition{ 0 };  // a conditional jump's condition code (the low nibble of its opcode)
	};

	inline constexpr std::size_t max_instruction_length = 15;

	enum class DecodeFailure
	{
		invalid,       // the bytes are no instruction
		out_of_bytes,  // the instruction runs on past the bytes given
	};

	struct Decoded
	{
		std::optional<Instruction> instruction;
		DecodeFailure              failure{ DecodeFailure::invalid };  // why there is none
	};

	// The instruction that a_bytes start with, as it lies at a_address.
	[[nodiscard]] Decoded decode(std::span<const std::uint8_t> a_bytes, std::uint64_t a_address) noexcept;

	// The instruction that a_bytes start with, in Intel syntax, relative targets as offsets
	// from the instruction's first byte ("jb +0x1", "mov rax, [rip+0x10]"); empty when the
	// bytes are no instruction.
	[[nodiscard]] std::string disassembly(std::span<const std::uint8_t> a_bytes);
}
