// Moving whole instructions of the game's code into a copy that does the same from there.
#include "Patch/Relocation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <optional>

#include "Patch/Instruction.h"
#include "Patch/Site.h"

namespace Patch
{
	namespace
	{
		constexpr std::uint8_t jcc_rel32_escape = 0x0F;
		constexpr std::uint8_t jcc_rel32_opcode = 0x80;  // | the condition code
		constexpr std::size_t  jcc_rel32_length = 6;

		struct Piece
		{
			std::uint64_t address{ 0 };
			Instruction   instruction;
		};

		// How long an instruction's copy is: fixed by the instruction, whatever the copy's address.
		std::size_t copy_length(const Instruction& a_instruction) noexcept
		{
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
			const auto distance = static_cast<std::int64_t>(a_target - a_end);
			if (distance < std::numeric_limits<std::int32_t>::min() || distance > std::numeric_limits<std::int32_t>::max()) {
				return std::nullopt;
			}
			return static_cast<std::int32_t>(distance);
		}

		void put_displacement(std::span<std::uint8_t> a_at, std::int32_t a_displacement) noexcept
		{
			const auto value = static_cast<std::uint32_t>(a_displacement);
			for (std::size_t i = 0; i < sizeof(value); ++i) {
				a_at[i] = static_cast<std::uint8_t>(value >> (8 * i));
			}
		}

		std::string offset_text(std::int64_t a_offset)
		{
			return fmt::format("{:+#x}", a_offset);
		}

		class Mover
		{
		public:
			explicit Mover(const MoveRequest& a_request) :
				_request(a_request), _code(a_request.code)
			{}

			std::variant<Moved, Refused> move()
			{
				if (!_code.holds(_request.site) || _code.bytes.size() > std::numeric_limits<std::uint64_t>::max() - _code.address) {
					return Refused{ MoveRefusal::undecodable, 0, {}, "its place lies outside the game's code that was read" };
				}
				if (auto refused = decode_pieces()) {
					return std::move(*refused);
				}
				auto moved = copy_pieces();
				if (auto* refused = std::get_if<Refused>(&moved)) {
					return std::move(*refused);
				}
				if (auto refused = find_branch_into_moved()) {
					return std::move(*refused);
				}
				return moved;
			}

		private:
			// The whole instructions from the site until they cover the bytes the jump takes.
			std::optional<Refused> decode_pieces()
			{
				auto address = _request.site;
				while (address - _request.site < _request.cover) {
					if (!_code.holds(address)) {
						return refused_at(MoveRefusal::undecodable, address, "its code ends at {}, inside the {} bytes that would move", offset_text(offset_of(address)), _request.cover);
					}
					const auto decoded = decode(_code.from(address), address);
					if (!decoded.instruction) {
						return undecodable(address, decoded.failure);
					}
					const auto& instruction = *decoded.instruction;
					if (instruction.placement == Placement::unmovable) {
						return refused_named(MoveRefusal::unmovable, address, "cannot be moved: what it does depends on where it lies, and no form of it does the same elsewhere");
					}
					const bool last = address + instruction.length - _request.site >= _request.cover;
					if (instruction.flow == Flow::breakpoint || (instruction.flow == Flow::stops && !last)) {
						return refused_named(MoveRefusal::function_ends, address, fmt::format("ends the function inside the {} bytes that would move", _request.cover));
					}
					_pieces.push_back({ address, instruction });
					address += instruction.length;
				}
				_moved_length = address - _request.site;
				return std::nullopt;
			}

			std::variant<Moved, Refused> copy_pieces()
			{
				Moved moved;
				moved.moved_length = _moved_length;
				for (const auto& piece : _pieces) {
					const auto copy_offset = moved.copy.size();
					moved.instructions.push_back({ static_cast<std::size_t>(piece.address - _request.site), copy_offset });
					moved.copy.resize(copy_offset + copy_length(piece.instruction));
					if (!rewrite(piece, std::span{ moved.copy }.subspan(copy_offset), _request.copy + copy_offset)) {
						return refused_named(MoveRefusal::unreachable, piece.address,
							fmt::format("leads to 0x{:X}, beyond a 32-bit displacement's reach from its copy at 0x{:X}", reached(piece.instruction), _request.copy + copy_offset));
					}
				}
				const auto jump_back = moved.copy.size();
				moved.copy.resize(jump_back + branch5_length);
				if (!write_branch(std::span{ moved.copy }.subspan(jump_back), _request.copy + jump_back, { jump_opcode }, _request.site + _moved_length)) {
					return Refused{ MoveRefusal::unreachable, static_cast<std::int64_t>(_moved_length), {},
						fmt::format("the copy at 0x{:X} cannot reach the function's code at {} with a 32-bit jump back", _request.copy, offset_text(static_cast<std::int64_t>(_moved_length))) };
				}
				return moved;
			}

			// A piece's copy, into a_out, which lies at a_at; false when the copy cannot reach
			// what the instruction reaches.
			bool rewrite(const Piece& a_piece, std::span<std::uint8_t> a_out, std::uint64_t a_at) const noexcept
			{
				const auto& instruction = a_piece.instruction;
				switch (instruction.placement) {
				case Placement::call:
					return write_branch(a_out, a_at, { call_opcode }, *instruction.branch_target);
				case Placement::jump:
					return write_branch(a_out, a_at, { jump_opcode }, *instruction.branch_target);
				case Placement::conditional_jump:
					return write_branch(a_out, a_at, { jcc_rel32_escape, static_cast<std::uint8_t>(jcc_rel32_opcode | instruction.condition) }, *instruction.branch_target);
				default:
					break;
				}
				const auto original = _code.from(a_piece.address).first(instruction.length);
				std::copy(original.begin(), original.end(), a_out.begin());
				if (instruction.placement != Placement::rip_relative) {
					return true;
				}
				const auto to = displacement(a_at + instruction.length, instruction.operand_address);
				if (to) {
					put_displacement(a_out.subspan(instruction.displacement_offset), *to);
				}
				return to.has_value();
			}

			// An opcode and the rel32 to a_target, filling a_out, which lies at a_at.
			static bool write_branch(std::span<std::uint8_t> a_out, std::uint64_t a_at, std::initializer_list<std::uint8_t> a_opcode, std::uint64_t a_target) noexcept
			{
				const auto to = displacement(a_at + a_out.size(), a_target);
				if (to) {
					std::copy(a_opcode.begin(), a_opcode.end(), a_out.begin());
					put_displacement(a_out.subspan(a_opcode.size()), *to);
				}
				return to.has_value();
			}

			std::optional<Refused> find_branch_into_moved() const
			{
				const std::array starts{ _request.function, _request.site };
				const auto       entry = find_entry_into(_code, starts, _request.site, _request.site + _moved_length);
				if (!entry) {
					return std::nullopt;
				}
				const auto into = fmt::format("into the {} bytes that would move", _moved_length);
				if (entry->runs_on) {
					return refused_named(MoveRefusal::branch_into_moved, entry->instruction, fmt::format("runs on {}: the place is not an instruction's first byte", into));
				}
				return refused_named(MoveRefusal::branch_into_moved, entry->instruction, fmt::format("leads {}{}", entry->instruction >= _request.site ? "back " : "", into));
			}

			std::optional<Refused> undecodable(std::uint64_t a_address, DecodeFailure a_failure) const
			{
				const auto offset = offset_text(offset_of(a_address));
				if (a_failure == DecodeFailure::out_of_bytes) {
					return refused_at(MoveRefusal::undecodable, a_address, "its instruction at {} runs on past the end of the game's code", offset);
				}
				const auto bytes = _code.from(a_address);
				const auto shown = bytes.first(std::min(bytes.size(), max_instruction_length));
				return refused_at(MoveRefusal::undecodable, a_address, "its bytes at {}, {}, are no instruction", offset, bytes_text(shown, shown.size()));
			}

			template <class... Args>
			Refused refused_at(MoveRefusal a_reason, std::uint64_t a_address, fmt::format_string<Args...> a_format, Args&&... a_args) const
			{
				return { a_reason, offset_of(a_address), {}, fmt::format(a_format, std::forward<Args>(a_args)...) };
			}

			// A refusal that names the instruction at a_address by its offset and disassembly.
			Refused refused_named(MoveRefusal a_reason, std::uint64_t a_address, std::string_view a_why) const
			{
				auto instruction = disassembly(_code.from(a_address));
				auto text = fmt::format("its instruction at {}, `{}`, {}", offset_text(offset_of(a_address)), instruction, a_why);
				return { a_reason, offset_of(a_address), std::move(instruction), std::move(text) };
			}

			std::int64_t offset_of(std::uint64_t a_address) const noexcept { return static_cast<std::int64_t>(a_address - _request.site); }

			static std::uint64_t reached(const Instruction& a_instruction) noexcept
			{
				return a_instruction.branch_target.value_or(a_instruction.operand_address);
			}

			const MoveRequest& _request;
			const CodeWindow&  _code;
			std::vector<Piece> _pieces;
			std::size_t        _moved_length{ 0 };
		};
	}

	std::variant<Moved, Refused> move_instructions(const MoveRequest& a_request)
	{
		return Mover{ a_request }.move();
	}
}
