#include "Where.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Address.h"
#include "Errors.h"
#include "LineReader.h"
#include "Library.h"
#include "Output.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		// Far longer than any line of a crash log; a longer one is not held.
		constexpr std::size_t longest_line = 64 * 1024;

		// The image base that the game's executable states, from which debuggers and
		// disassemblers show its addresses. A PE image is smaller than 4 GiB, so that no
		// offset reaches it: a plain number at or above it is an absolute address.
		constexpr std::uint64_t game_image_base = 0x1'4000'0000;

		// The game's module, the only one whose offsets the address library holds; crash logs
		// spell it in any case.
		constexpr std::string_view game_module = "Starfield.exe";

		// The operand that stands for standard input.
		constexpr std::string_view standard_input = "-";

		bool is_game_module(std::string_view a_name)
		{
			const auto lower = [](char a_char) { return static_cast<char>(std::tolower(static_cast<unsigned char>(a_char))); };
			return std::ranges::equal(a_name, game_module, {}, lower, lower);
		}

		// What lies at or below one address.
		struct Answer
		{
			std::string                  address;  // as given
			std::uint64_t                offset{ 0 };
			bool                         absolute{ false };  // offset is the address less game_image_base
			std::vector<std::uint64_t>   ids;                // those whose offset is the greatest at or below it
			std::uint64_t                distance{ 0 };
			std::optional<std::uint64_t> past_largest_by;  // no ID: the offset lies past the largest one
			std::optional<std::string>   other_module;     // no ID: the address is one of this module, not of the game's

			[[nodiscard]] bool placed() const noexcept { return !ids.empty(); }
		};

		// Offsets are compared as distances from the base: one below it (from_base) lies
		// below every other.
		std::int64_t place_of(const entry_t& a_entry) noexcept
		{
			return from_base(a_entry.offset);
		}

		// The entries by offset, then by ID, so that the IDs that share an offset stand together.
		std::vector<entry_t> by_offset(std::vector<entry_t> a_entries)
		{
			std::ranges::sort(a_entries, [](const entry_t& a_left, const entry_t& a_right) {
				return a_left.offset != a_right.offset ? place_of(a_left) < place_of(a_right) : a_left.id < a_right.id;
			});
			return a_entries;
		}

		Answer answer(const std::vector<entry_t>& a_by_offset, std::string a_address, std::uint64_t a_number)
		{
			const auto module = module_of(a_address);
			if (module && !is_game_module(*module)) {
				std::string name{ *module };  // before the address it views is moved
				return { std::move(a_address), a_number, false, {}, 0, std::nullopt, std::move(name) };
			}
			const bool absolute = !module && from_base(a_number) >= from_base(game_image_base);
			Answer     found{ std::move(a_address), absolute ? a_number - game_image_base : a_number, absolute, {}, 0, std::nullopt, std::nullopt };
			const auto place = from_base(found.offset);
			if (!a_by_offset.empty() && place > place_of(a_by_offset.back())) {
				found.past_largest_by = found.offset - a_by_offset.back().offset;
				return found;
			}
			const auto above = std::ranges::upper_bound(a_by_offset, place, {}, place_of);
			if (above == a_by_offset.begin()) {
				return found;
			}
			const auto below = *std::prev(above);
			for (auto it = std::ranges::lower_bound(a_by_offset, place_of(below), {}, place_of); it != above; ++it) {
				found.ids.push_back(it->id);
			}
			found.distance = found.offset - below.offset;
			return found;
		}

		// An offset as the answers spell it, without format_offset's leading zeros.
		std::string signed_hex(std::uint64_t a_offset)
		{
			return from_base(a_offset) < 0 ? fmt::format("-0x{:X}", 0 - a_offset) : fmt::format("0x{:X}", a_offset);
		}

		std::string placement(const Answer& a_answer, const std::vector<entry_t>& a_by_offset)
		{
			if (a_answer.placed()) {
				return fmt::format(" = ID {} + 0x{:X}", fmt::join(a_answer.ids, " or ID "), a_answer.distance);
			}
			if (a_by_offset.empty()) {
				return ": the file holds no IDs";
			}
			if (a_answer.past_largest_by) {
				const auto& largest = a_by_offset.back();
				return fmt::format(": past the largest offset by 0x{:X} (the largest offset is {}, ID {})", *a_answer.past_largest_by, format_offset(largest.offset), largest.id);
			}
			const auto& lowest = a_by_offset.front();
			return fmt::format(": below every ID (the lowest offset is {}, ID {})", format_offset(lowest.offset), lowest.id);
		}

		std::string describe(const Answer& a_answer, const std::vector<entry_t>& a_by_offset)
		{
			const auto absolute = a_answer.absolute ? fmt::format(" (an absolute address: the offset {} from the image base 0x{:X})", signed_hex(a_answer.offset), game_image_base) : std::string{};
			return fmt::format("{}{}{}", support::escaped(a_answer.address), absolute, placement(a_answer, a_by_offset));
		}

		// An address of another module is not answered: no ID's offset can be compared with it.
		std::string refusal(const Answer& a_answer)
		{
			return fmt::format("{} is an address in \"{}\", not in the game's {}: the address library holds the offsets of the game's module only", support::escaped(a_answer.address),
				support::escaped(*a_answer.other_module), game_module);
		}

		json to_json(const Answer& a_answer)
		{
			json json{ { "address", a_answer.address }, { "offset", offset_json(a_answer.offset) } };
			if (a_answer.other_module) {
				json["other_module"] = *a_answer.other_module;
			}
			if (a_answer.absolute) {
				json["image_base"] = game_image_base;
			}
			if (!a_answer.placed()) {
				json["id"] = nullptr;
				if (a_answer.past_largest_by) {
					json["past_largest_offset_by"] = *a_answer.past_largest_by;
				}
				return json;
			}
			json["id"] = a_answer.ids.front();
			json["distance"] = a_answer.distance;
			if (a_answer.ids.size() > 1) {
				json["ids_at_the_same_offset"] = a_answer.ids;
			}
			return json;
		}

		// An address of the command line, or standard input in its place (none).
		using Operand = std::optional<std::pair<std::string, std::uint64_t>>;

		// The words, each one address or "-"; a usage error for one that is neither.
		// Without any, the addresses come from standard input.
		std::vector<Operand> operands_of(std::span<const std::string> a_words)
		{
			if (a_words.empty()) {
				return { std::nullopt };
			}
			if (std::ranges::count(a_words, standard_input) > 1) {
				throw usage_error("\"-\" stands for standard input, which is read once: give it once");
			}
			std::vector<Operand> operands;
			for (const auto& word : a_words) {
				if (word == standard_input) {
					operands.emplace_back(std::nullopt);
					continue;
				}
				const auto offset = parse_address(word);
				if (!offset) {
					throw usage_error(fmt::format("\"{}\" is not an address: give a hexadecimal offset or MODULE+OFFSET", support::escaped(word)));
				}
				operands.emplace_back(std::pair{ word, offset.value() });
			}
			return operands;
		}

		class Where final : public Command
		{
		public:
			explicit Where(CLI::App& a_program) :
				Command(a_program, "where", "the ID that an address of a crash log lies in",
					"For each address, the ID whose offset is the greatest at or below it, and how\n"
					"far above that offset the address lies: \"ADDRESS = ID N + 0xDISTANCE\". An\n"
					"address is a hexadecimal offset, with or without 0x, or a crash log's\n"
					"MODULE+OFFSET, again with or without 0x. The library holds the offsets of the\n"
					"game's module alone, Starfield.exe in any case: an address of another module\n"
					"(ntdll.dll, a plug-in) is reported on standard error, not answered. A plain\n"
					"number at or above the game executable's image base 0x140000000, as a debugger\n"
					"shows it, is an absolute address: it is answered for its offset from that base,\n"
					"and the answer says so. An address below every ID, or past the largest offset,\n"
					"is answered with no ID: the answer says how far past. Without addresses on the\n"
					"command line, or for \"-\" among them, they are read from\n"
					"standard input, one a line, so that a crash log's call stack can be piped in:\n"
					"each line's first MODULE+OFFSET, or the whole line as an offset. A line without\n"
					"an address, or of more than 65536 bytes, is reported on standard error. The\n"
					"exit code is 1 when an address or a line was not answered. Bytes outside\n"
					"printable ASCII are echoed as \\xNN.\n"
					"where needs at most 18 times the file's size in memory, however many addresses\n"
					"it reads.\n")
			{
				operand("FILE", "an address-library file", _file);
				operands("ADDRESS", "offsets, MODULE+OFFSET or - for standard input", 0, [this](const std::vector<std::string>& a_words) { _addresses = operands_of(a_words); });
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override;

			[[nodiscard]] const std::string& first_file() const noexcept override { return _file; }

		private:
			std::string          _file;
			std::vector<Operand> _addresses{ operands_of({}) };
			bool                 _json{ false };
		};

		int Where::run(std::ostream& a_out, std::ostream& a_err) const
		{
			auto       library = load_library(_file);
			const auto sorted = by_offset(std::move(library.entries));
			auto       code = exit_ok;

			// Each answer goes out as it is found: standard input can be endless.
			auto                      document = JsonWriter::object(a_out);
			std::optional<JsonWriter> json_answers;
			if (_json) {
				document.field("file", library.path);
				json_answers.emplace(document.array_field("addresses"));
			}
			// a_source is where a refusal says the address came from: a line of standard input.
			const auto tell = [&](std::string a_address, std::uint64_t a_number, std::string_view a_source) {
				const auto found = answer(sorted, std::move(a_address), a_number);
				if (found.other_module) {
					a_err << fmt::format("versionlib: {}{}\n", a_source, refusal(found));
					code = exit_bad_file;
				}
				if (json_answers) {
					json_answers->element(to_json(found));
				} else if (!found.other_module) {
					a_out << describe(found, sorted) << '\n';
				}
			};
			for (const auto& address : _addresses) {
				if (address) {
					tell(address->first, address->second, {});
					continue;
				}
				for (LineReader lines{ std::cin, longest_line }; lines.next();) {
					const auto line = lines.text();
					if (lines.too_long()) {
						a_err << fmt::format("versionlib: standard input:{}: a line of more than {} bytes, passed over; no crash log has lines that long\n", lines.number(), longest_line);
						code = exit_bad_file;
					} else if (trim(line).empty()) {
						continue;
					} else if (const auto found = find_address(line)) {
						tell(std::string{ found.value().text }, found.value().offset, fmt::format("standard input:{}: ", lines.number()));
					} else {
						a_err << fmt::format("versionlib: standard input:{}: no address in \"{}\"\n", lines.number(), support::escaped(line));
						code = exit_bad_file;
					}
				}
			}
			if (json_answers) {
				json_answers->finish();
				document.finish();
				a_out << '\n';
			}
			return code;
		}
	}

	std::unique_ptr<Command> add_where(CLI::App& a_program)
	{
		return std::make_unique<Where>(a_program);
	}
}
