#include "Where.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "Errors.h"
#include "Library.h"
#include "Output.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		constexpr std::string_view module_separator = "+0x";

		// The hexadecimal digits at the start of a_text.
		std::string_view leading_hex(std::string_view a_text)
		{
			const auto end = std::ranges::find_if_not(a_text, [](char a_char) { return std::isxdigit(static_cast<unsigned char>(a_char)) != 0; });
			return a_text.substr(0, static_cast<std::size_t>(end - a_text.begin()));
		}

		bool is_blank(char a_char)
		{
			return a_char == ' ' || a_char == '\t' || a_char == '\r';
		}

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
					return fmt::format("{}: the file holds no IDs", a_answer.address);
				}
				const auto& lowest = a_by_offset.front();
				return fmt::format("{}: below every ID (the lowest offset is {}, ID {})", a_answer.address, format_offset(lowest.offset), lowest.id);
			}
			return fmt::format("{} = ID {} + 0x{:X}", a_answer.address, fmt::join(a_answer.ids, " or ID "), a_answer.distance);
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
				addresses.emplace_back(text, *offset);
			}
			return addresses;
		}
	}

	std::optional<std::uint64_t> parse_address(std::string_view a_text)
	{
		if (const auto at = a_text.rfind(module_separator); at != std::string_view::npos) {
			const auto digits = a_text.substr(at + module_separator.size());
			return digits.empty() ? std::nullopt : parse_offset(digits);
		}
		return parse_offset(a_text);
	}

	std::optional<std::string_view> find_address(std::string_view a_line)
	{
		for (auto at = a_line.find(module_separator); at != std::string_view::npos; at = a_line.find(module_separator, at + 1)) {
			const auto digits = leading_hex(a_line.substr(at + module_separator.size()));
			if (digits.empty()) {
				continue;
			}
			auto start = at;
			while (start > 0 && !is_blank(a_line[start - 1])) {
				--start;
			}
			return a_line.substr(start, at + module_separator.size() + digits.size() - start);
		}
		const auto text = trim(a_line);
		return parse_offset(text) ? std::optional{ text } : std::nullopt;
	}

	int where(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		const std::span operands{ a_args.operands };
		auto            addresses = addresses_of(operands.subspan(1));
		const auto      library = load_library(operands[0]);
		const auto      sorted = by_offset(library.entries);
		const bool      as_json = a_args.given("--json");
		auto            code = exit_ok;

		std::vector<Answer> answers;
		const auto          tell = [&](Answer a_answer) {
            if (as_json) {
                answers.push_back(std::move(a_answer));
            } else {
                a_out << describe(a_answer, sorted) << '\n';
            }
		};
		if (operands.size() > 1) {
			for (auto& [text, offset] : addresses) {
				tell(answer(sorted, std::move(text), offset));
			}
		} else {
			std::size_t number = 0;
			for (std::string line; std::getline(std::cin, line);) {
				++number;
				if (trim(line).empty()) {
					continue;
				}
				if (const auto address = find_address(line)) {
					tell(answer(sorted, std::string{ *address }, *parse_address(*address)));
				} else {
					a_err << fmt::format("versionlib: standard input:{}: no address in \"{}\"\n", number, support::escaped(line));
					code = exit_bad_file;
				}
			}
		}
		if (as_json) {
			json document{ { "file", library.path }, { "addresses", json::array() } };
			for (const auto& one : answers) {
				document["addresses"].push_back(to_json(one));
			}
			print_json(a_out, document);
		}
		return code;
	}
}
