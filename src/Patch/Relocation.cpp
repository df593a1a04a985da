// Moving whole instructions of the game's code into a copy that does the same from there.
#include "Patch/Relocation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <optional>

#include "Patch/Site.h"

namespace Patch
{
	namespace
	{
		constexpr std::uint8_t jcc_rel32_escape = 0x0F;
		constexpr std::uint8_t jcc_rel32_opcode = 0x80;  // | the condition code
		// Two opcode bytes and a 4-byte displacement.
		constexpr std::size_t  jcc_rel32_length = 6;

		// How long an instruction's copy is: fixed by the instruction, whatever the copy's address.
		std::size_t copy_length(const Instruction& a_instruction) noexcept
		{
			// Branches are rebuilt with a 32-bit displacement however they were encoded, so a copy
			// can be longer than its original. plan_move sums these lengths before an address is
			// known and copy_at cuts the buffer by them, so both must get the same answer.
			switch (a_instruction.placement) {
			case Placement::call:
			case Placement::jump:
				return branch5_length;
			case Placement::conditional_jump:
				return jcc_rel32_length;
			default:
				return a_instruction.length;
			}
		}

		// The displacement from a_end, the end of an instruction, to a_target, when a signed
		// 32-bit one reaches it. Addresses wrap as the processor's do.
		std::optional<std::int32_t> displacement(std::uint64_t a_end, std::uint64_t a_target) noexcept
		{
			// The unsigned difference wraps and the cast gives it its sign: target 0x1000 from end
			// 0x1005 is -5.
			const auto distance = static_cast<std::int64_t>(a_target - a_end);
			if (distance < std::numeric_limits<std::int32_t>::min() || distance > std::numeric_limits<std::int32_t>::max()) {
				return std::nullopt;
			}
			return static_cast<std::int32_t>(distance);
		}

		void put_displacement(std::span<std::uint8_t> a_at, std::int32_t a_displacement) noexcept
		{
			const auto value = static_cast<std::uint32_t>(a_displacement);
			// Low byte first, as the processor reads it: -5 is stored as FB FF FF FF.
			for (std::size_t i = 0; i < sizeof(value); ++i) {
				a_at[i] = static_cast<std::uint8_t>(value >> (8 * i));
			}
		}

		// An opcode and the rel32 to a_target, filling a_out, which lies at a_at; false
		// when the rel32 cannot reach it.
		bool write_branch(std::span<std::uint8_t> a_out, std::uint64_t a_at, std::initializer_list<std::uint8_t> a_opcode, std::uint64_t a_target) noexcept
		{
			// The size of a_out is taken as the instruction's length, so it must be exactly that:
			// 5 bytes at 0x2000 leading to 0x1000 give 0x1000 - 0x2005 = -0x1005. Nothing is
			// written when the target is too far.
			const auto to = displacement(a_at + a_out.size(), a_target);
			if (to) {
				std::copy(a_opcode.begin(), a_opcode.end(), a_out.begin());
				put_displacement(a_out.subspan(a_opcode.size()), *to);
			}
			return to.has_value();
		}

		// An instruction's copy, into a_out, which lies at a_at; false when the copy cannot
		// reach what the instruction reaches.
		bool rewrite(const Instruction& a_instruction, std::span<const std::uint8_t> a_original, std::span<std::uint8_t> a_out, std::uint64_t a_at) noexcept
		{
			// The three branch cases read branch_target unchecked, so an instruction with such a
			// placement must carry one.
			switch (a_instruction.placement) {
			case Placement::call:
				return write_branch(a_out, a_at, { call_opcode }, *a_instruction.branch_target);
			case Placement::jump:
				return write_branch(a_out, a_at, { jump_opcode }, *a_instruction.branch_target);
			case Placement::conditional_jump:
				// The condition fills the opcode's low bits: condition 4 gives 0F 84.
				return write_branch(a_out, a_at, { jcc_rel32_escape, static_cast<std::uint8_t>(jcc_rel32_opcode | a_instruction.condition) }, *a_instruction.branch_target);
			default:
				break;
			}
			std::copy(a_original.begin(), a_original.end(), a_out.begin());
			if (a_instruction.placement != Placement::rip_relative) {
				return true;
			}
			// The displacement counts from the end of the whole instruction, not of its own four
			// bytes, as an immediate may follow it. A 7-byte copy at 0x9000 that reads 0x5000
			// needs 0x5000 - 0x9007 = -0x4007.
			const auto to = displacement(a_at + a_instruction.length, a_instruction.operand_address);
			if (to) {
				put_displacement(a_out.subspan(a_instruction.displacement_offset), *to);
			}
			return to.has_value();
		}

		std::string offset_text(std::int64_t a_offset)
		{
			// The sign is shown for both directions: +0x5 after the site, -0x3 before it.
			return fmt::format("{:+#x}", a_offset);
		}

		// A refusal that names the instruction that a_bytes start with, at a_offset from the
		// site, by its offset and disassembly.
		Refused refused_named(MoveRefusal a_reason, std::span<const std::uint8_t> a_bytes, std::int64_t a_offset, std::string_view a_why)
		{
			auto instruction = disassembly(a_bytes);
			// Formatted before the return moves the disassembly out.
			auto text = fmt::format("its instruction at {}, `{}`, {}", offset_text(a_offset), instruction, a_why);
			return { a_reason, a_offset, std::move(instruction), std::move(text) };
		}

		// What decides a plan: the instructions that cover the jump's bytes, and the search
		// for branches into them.
		class Planner
		{
		public:
			// Only references are kept, so the request must outlive the planner.
			explicit Planner(const MoveRequest& a_request) :
				_request(a_request), _code(a_request.code)
			{}

			// Collects whole instructions from the site until they cover the requested bytes,
			// which may take more than asked: with a cover of 5, lengths 3 and 4 move 7 bytes.
			// After a refusal the list holds only what came before it.
			std::optional<Refused> decode(std::vector<Instruction>& a_instructions) const
			{
				auto address = _request.site;
				while (address - _request.site < _request.cover) {
					if (!_code.holds(address)) {
						return refused_at(address, "its code ends at {}, inside the {} bytes that would move", offset_text(offset_of(address)), _request.cover);
					}
					const auto decoded = Patch::decode(_code.from(address), address);
					if (!decoded.instruction) {
						return undecodable(address, decoded.failure);
					}
					const auto& instruction = *decoded.instruction;
					if (instruction.placement == Placement::unmovable) {
						return named(MoveRefusal::unmovable, address, "cannot be moved: what it does depends on where it lies, and no form of it does the same elsewhere");
					}
					// A function may end with the last instruction moved, as nothing after it has
					// to run. With a cover of 5, a 1-byte return at offset 4 passes (4 + 1 >= 5),
					// while one at offset 2 is refused. A breakpoint is refused even when last.
					const bool last = address + instruction.length - _request.site >= _request.cover;
					if (instruction.flow == Flow::breakpoint || (instruction.flow == Flow::stops && !last)) {
						return named(MoveRefusal::function_ends, address, fmt::format("ends the function inside the {} bytes that would move", _request.cover));
					}
					a_instructions.push_back(instruction);
					address += instruction.length;
				}
				return std::nullopt;
			}

			// Takes the length that decode really covered, not the requested cover, because a
			// branch into the tail of the last instruction matters as much.
			std::optional<Refused> find_branch_into(std::size_t a_moved_length) const
			{
				const std::array starts{ _request.function, _request.site };
				const auto       entry = find_entry_into(_code, starts, _request.site, _request.site + a_moved_length);
				if (!entry) {
					return std::nullopt;
				}
				const auto into = fmt::format("into the {} bytes that would move", a_moved_length);
				if (entry->runs_on) {
					return named(MoveRefusal::branch_into_moved, entry->instruction, fmt::format("runs on {}: the place is not an instruction's first byte", into));
				}
				// A branch at or after the site leads back into the moved bytes; one before it
				// leads forward.
				return named(MoveRefusal::branch_into_moved, entry->instruction, fmt::format("leads {}{}", entry->instruction >= _request.site ? "back " : "", into));
			}

		private:
			std::optional<Refused> undecodable(std::uint64_t a_address, DecodeFailure a_failure) const
			{
				const auto offset = offset_text(offset_of(a_address));
				if (a_failure == DecodeFailure::out_of_bytes) {
					return refused_at(a_address, "its instruction at {} runs on past the end of the game's code", offset);
				}
				const auto bytes = _code.from(a_address);
				// Cut to one instruction's greatest length, or to what is left of the window when
				// that is less.
				const auto shown = bytes.first(std::min(bytes.size(), max_instruction_length));
				return refused_at(a_address, "its bytes at {}, {}, are no instruction", offset, bytes_text(shown, shown.size()));
			}

			// Bytes that are no instruction, named by their offset alone.
			template <class... Args>
			Refused refused_at(std::uint64_t a_address, fmt::format_string<Args...> a_format, Args&&... a_args) const
			{
				return { MoveRefusal::undecodable, offset_of(a_address), {}, fmt::format(a_format, std::forward<Args>(a_args)...) };
			}

			Refused named(MoveRefusal a_reason, std::uint64_t a_address, std::string_view a_why) const
			{
				return refused_named(a_reason, _code.from(a_address), offset_of(a_address), a_why);
			}

			// Negative for an address before the site, as a branch found earlier in the function
			// has.
			std::int64_t offset_of(std::uint64_t a_address) const noexcept { return static_cast<std::int64_t>(a_address - _request.site); }

			const MoveRequest& _request;
			const CodeWindow&  _code;
		};
	}

	std::variant<MovePlan, Refused> plan_move(const MoveRequest& a_request)
	{
		const auto& code = a_request.code;
		// The second test keeps the window's end, address plus size, from wrapping past the top of
		// the address space.
		if (!code.holds(a_request.site) || code.bytes.size() > std::numeric_limits<std::uint64_t>::max() - code.address) {
			return Refused{ MoveRefusal::undecodable, 0, {}, "its place lies outside the game's code that was read" };
		}
		const Planner            planner{ a_request };
		std::vector<Instruction> instructions;
		if (auto refused = planner.decode(instructions)) {
			return std::move(*refused);
		}
		MovePlan plan;
		plan._site = a_request.site;
		for (const auto& instruction : instructions) {
			// The piece's offset is the size before the resize: lengths 3 and 4 give offsets 0 and
			// 3.
			plan._pieces.push_back({ plan._bytes.size(), instruction });
			plan._bytes.resize(plan._bytes.size() + instruction.length);
			plan._copy_size += copy_length(instruction);
		}
		// Room for the jump back to the code after the moved bytes, reserved even when the last
		// instruction never runs on to it.
		plan._copy_size += branch5_length;
		const auto moved = code.from(a_request.site).first(plan._bytes.size());
		std::copy(moved.begin(), moved.end(), plan._bytes.begin());
		// Must follow the loop above, which gives moved_length() its value.
		if (auto refused = planner.find_branch_into(plan.moved_length())) {
			return std::move(*refused);
		}
		return plan;
	}

	// Leaves the plan unchanged, so another address can be tried after a refusal. The copy's size
	// is the same for each address; only the displacements differ.
	std::variant<Moved, Refused> MovePlan::copy_at(std::uint64_t a_copy) const
	{
		Moved moved;
		moved.moved_length = moved_length();
		moved.copy.resize(_copy_size);
		std::size_t copy_offset = 0;
		for (const auto& piece : _pieces) {
			const auto& instruction = piece.instruction;
			const auto  original = std::span{ _bytes }.subspan(piece.offset, instruction.length);
			const auto  out = std::span{ moved.copy }.subspan(copy_offset, copy_length(instruction));
			// The two offsets part once a branch changes length: after a 2-byte conditional jump
			// at the start, the next instruction is at 2 in the original and at 6 in the copy.
			moved.instructions.push_back({ piece.offset, copy_offset });
			if (!rewrite(instruction, original, out, a_copy + copy_offset)) {
				// A branch names its target; otherwise it is the memory operand that was too far.
				const auto reached = instruction.branch_target.value_or(instruction.operand_address);
				return refused_named(MoveRefusal::unreachable, original, static_cast<std::int64_t>(piece.offset),
					fmt::format("leads to 0x{:X}, beyond a 32-bit displacement's reach from its copy at 0x{:X}", reached, a_copy + copy_offset));
			}
			copy_offset += out.size();
		}
		const auto back = static_cast<std::int64_t>(moved_length());
		// What is left of the buffer is exactly the 5 bytes that plan_move reserved, which
		// write_branch needs to count from the right end.
		if (!write_branch(std::span{ moved.copy }.subspan(copy_offset), a_copy + copy_offset, { jump_opcode }, _site + moved_length())) {
			return Refused{ MoveRefusal::unreachable, back, {},
				fmt::format("the copy at 0x{:X} cannot reach the function's code at {} with a 32-bit jump back", a_copy, offset_text(back)) };
		}
		return moved;
	}
}
