#include "Where.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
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

		// What lies at or below one address.
		struct Answer
		{
			std::string                address;  // as given
			std::uint64_t              offset{ 0 };
			std::vector<std::uint64_t> ids;  // those whose offset is the greatest at or below it
			std::uint64_t              distance{ 0 };
		};

		// The entries by offset, then by ID, so that the IDs that share an offset stand together.
		std::vector<entry_t> by_offset(std::vector<entry_t> a_entries)
		{
			std::ranges::sort(a_entries, [](const entry_t& a_left, const entry_t& a_right) {
				return a_left.offset != a_right.offset ? a_left.offset < a_right.offset : a_left.id < a_right.id;
			});
			return a_entries;
		}

		Answer answer(const std::vector<entry_t>& a_by_offset, std::string a_address, std::uint64_t a_offset)
		{
			Answer     found{ std::move(a_address), a_offset, {}, 0 };
			const auto above = std::ranges::upper_bound(a_by_offset, a_offset, {}, &entry_t::offset);
			if (above == a_by_offset.begin()) {
				return found;
			}
			const auto below = std::prev(above)->offset;
			for (auto it = std::ranges::lower_bound(a_by_offset, below, {}, &entry_t::offset); it != above; ++it) {
				found.ids.push_back(it->id);
			}
			found.distance = a_offset - below;
			return found;
		}

		std::string describe(const Answer& a_answer, const std::vector<entry_t>& a_by_offset)
		{
			if (a_answer.ids.empty()) {
				if (a_by_offset.empty()) {
					return fmt::format("{}: the file holds no IDs", support::escaped(a_answer.address));
				}
				const auto& lowest = a_by_offset.front();
				return fmt::format("{}: below every ID (the lowest offset is {}, ID {})", support::escaped(a_answer.address), format_offset(lowest.offset), lowest.id);
			}
			return fmt::format("{} = ID {} + 0x{:X}", support::escaped(a_answer.address), fmt::join(a_answer.ids, " or ID "), a_answer.distance);
		}

		json to_json(const Answer& a_answer)
		{
			json json{ { "address", a_answer.address }, { "offset", a_answer.offset } };
			if (a_answer.ids.empty()) {
				json["id"] = nullptr;
			} else {
				json["id"] = a_answer.ids.front();
				json["distance"] = a_answer.distance;
				if (a_answer.ids.size() > 1) {
					json["ids_at_the_same_offset"] = a_answer.ids;
				}
			}
			return json;
		}

		// The arguments, each one address; a usage error for one that is not.
		std::vector<std::pair<std::string, std::uint64_t>> addresses_of(std::span<const std::string> a_texts)
		{
			std::vector<std::pair<std::string, std::uint64_t>> addresses;
			for (const auto& text : a_texts) {
				const auto offset = parse_address(text);
				if (!offset) {
					throw usage_error(fmt::format("\"{}\" is not an address: give a hexadecimal offset or MODULE+0xOFFSET", support::escaped(text)));
				}
				addresses.emplace_back(text, offset.value());
			}
			return addresses;
		}
	}

	int where(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		const std::span operands{ a_args.operands };
		auto            addresses = addresses_of(operands.subspan(1));
		auto            library = load_library(operands[0]);
		const auto      sorted = by_offset(std::move(library.entries));
		const bool      as_json = a_args.given("--json");
		auto            code = exit_ok;

		// Each answer goes out as it is found: standard input can be endless.
		auto                      document = JsonWriter::object(a_out);
		std::optional<JsonWriter> json_answers;
		if (as_json) {
			document.field("file", library.path);
			json_answers.emplace(document.array_field("addresses"));
		}
		const auto tell = [&](const Answer& a_answer) {
			if (json_answers) {
				json_answers->element(to_json(a_answer));
			} else {
				a_out << describe(a_answer, sorted) << '\n';
			}
		};
		if (operands.size() > 1) {
			for (auto& [text, offset] : addresses) {
				tell(answer(sorted, std::move(text), offset));
			}
		} else {
			for (LineReader lines{ std::cin, longest_line }; lines.next();) {
				const auto line = lines.text();
				if (lines.too_long()) {
					a_err << fmt::format("versionlib: standard input:{}: a line of more than {} bytes, passed over; no crash log has lines that long\n", lines.number(), longest_line);
					code = exit_bad_file;
				} else if (trim(line).empty()) {
					continue;
				} else if (const auto address = find_address(line)) {
					tell(answer(sorted, std::string{ address.value().text }, address.value().offset));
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
