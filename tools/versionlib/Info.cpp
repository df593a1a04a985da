/*
 * Turns each decoded library into one ordered list of facts, then prints that list as aligned text
 * or as JSON, so that both forms come from the same values. The facts depend on the format: slots
 * come out of the decoder already in ID order, while a format-2 table is copied and sorted for its
 * range and its duplicates and is checked for order as the file holds it. Text is written file by
 * file; JSON objects gather in one array, which is printed after the last file.
 */
#include "Info.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Library.h"
#include "Output.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		// Limits the text form only; the JSON form gets the whole list.
		constexpr std::size_t listed_duplicates = 10;
		constexpr std::size_t kept_label_length = REL::database::header_t::label_size - 1;

		// The IDs that more than one entry has, in ascending order.
		std::vector<std::uint64_t> duplicate_ids(const std::vector<entry_t>& a_by_id)
		{
			// Equal IDs must be neighbours, so the entries have to come sorted by ID. The look at
			// ids.back() lists a repeated ID once: 5, 7, 7, 7, 9 gives just 7.
			std::vector<std::uint64_t> ids;
			for (std::size_t i = 1; i < a_by_id.size(); ++i) {
				if (a_by_id[i].id == a_by_id[i - 1].id && (ids.empty() || ids.back() != a_by_id[i].id)) {
					ids.push_back(a_by_id[i].id);
				}
			}
			return ids;
		}

		std::string describe_label(const Library& a_library)
		{
			const auto text = support::escaped(a_library.header.label);
			// Format 5 leaves label_length at 0 and gets no note; in format 2 the note tells that
			// the header's copy is shorter than the label in the file.
			if (a_library.has_slots() || a_library.label_length <= kept_label_length) {
				return text;
			}
			return fmt::format("{} (the first {} of {} bytes)", text, kept_label_length, a_library.label_length);
		}

		std::string describe_range(const std::vector<entry_t>& a_by_id)
		{
			// The first and last entries are the smallest and largest ID only because the caller
			// passes the sorted copy.
			if (a_by_id.empty()) {
				return "none";
			}
			return fmt::format("{} to {}", a_by_id.front().id, a_by_id.back().id);
		}

		std::string describe_present(const Library& a_library)
		{
			// The entries are the slots that do not hold 0, so the difference counts those that
			// do: 10 slots with 7 entries leave 3. It cannot fall below 0, as each entry comes
			// from a slot of its own.
			const auto empty = a_library.header.entry_count - a_library.entries.size();
			return fmt::format("{} ({} hold{} 0)", a_library.entries.size(), counted(empty, "slot"), empty == 1 ? "s" : "");
		}

		std::string describe_largest_id(const std::vector<entry_t>& a_by_id)
		{
			return a_by_id.empty() ? "none" : std::to_string(a_by_id.back().id);
		}

		std::optional<std::uint64_t> largest_offset(const std::vector<entry_t>& a_entries)
		{
			// Compared by distance from the base, as in sorted_by_offset, so that an offset below
			// the base does not win as a huge unsigned number. What is returned is the offset as
			// stored.
			const auto largest = std::ranges::max_element(a_entries, {}, [](const entry_t& a_entry) { return from_base(a_entry.offset); });
			return largest == a_entries.end() ? std::nullopt : std::optional{ largest->offset };
		}

		std::string describe_largest_offset(std::optional<std::uint64_t> a_largest)
		{
			return a_largest ? format_offset(*a_largest) : "none";
		}

		std::string describe_duplicates(const std::vector<std::uint64_t>& a_ids)
		{
			if (a_ids.empty()) {
				return "none";
			}
			// Keeps the end of the joined range inside the list. With 13 IDs the text starts with
			// "13: ", lists ten and ends in " and 3 more".
			const auto listed = std::min(a_ids.size(), listed_duplicates);
			auto       text = fmt::format("{}: {}", a_ids.size(), fmt::join(a_ids.begin(), a_ids.begin() + static_cast<std::ptrdiff_t>(listed), ", "));
			if (listed < a_ids.size()) {
				text += fmt::format(" and {} more", a_ids.size() - listed);
			}
			return text;
		}

		// The first entry whose ID is below the one before it.
		struct OutOfOrder
		{
			// Counted from 0, in file order.
			std::size_t   entry{ 0 };
			std::uint64_t id{ 0 };
			std::uint64_t follows_id{ 0 };
		};

		std::optional<OutOfOrder> first_out_of_order(const std::vector<entry_t>& a_entries)
		{
			// Only a smaller ID breaks the order; equal neighbours pass and are left to the
			// duplicates line. For the IDs 3, 8, 5 the search stops at the 8, index 1, so the
			// entry reported is 2, with ID 5 after ID 8.
			const auto out = std::ranges::adjacent_find(a_entries, [](const entry_t& a_left, const entry_t& a_right) { return a_right.id < a_left.id; });
			if (out == a_entries.end()) {
				return std::nullopt;
			}
			const auto index = static_cast<std::size_t>(out - a_entries.begin()) + 1;
			return OutOfOrder{ index, a_entries[index].id, out->id };
		}

		std::string describe_order(const std::optional<OutOfOrder>& a_out)
		{
			return a_out ? fmt::format("no: entry {} (ID {}) follows ID {}", a_out->entry, a_out->id, a_out->follows_id) : "yes";
		}

		// One line of info: its name in the text (none: in JSON only) and its key in JSON.
		struct Fact
		{
			// Both views point at string literals; a name put together at run time would dangle
			// here.
			std::string_view name;
			std::string_view key;
			std::string      text;
			json             value;
		};

		std::vector<Fact> info_facts(const Library& a_library)
		{
			const auto&       header = a_library.header;
			std::vector<Fact> facts{
				{ "format", "format", std::to_string(header.format), header.format },
				{ "game version", "game_version", fmt::format("{}", header.game_version), fmt::format("{}", header.game_version) },
				{ "label", "label", describe_label(a_library), support::escaped(header.label) },
			};
			const auto largest = largest_offset(a_library.entries);
			// Null in JSON when the table is empty, where the text says "none".
			const auto largest_json = largest ? offset_json(*largest) : json{};
			if (a_library.has_slots()) {
				// present_slots walks the slots by index, so these entries are in ID order and
				// need no sorted copy.
				const auto& entries = a_library.entries;
				facts.push_back({ "slots", "slots", std::to_string(header.entry_count), header.entry_count });
				facts.push_back({ "IDs present", "ids_present", describe_present(a_library), entries.size() });
				facts.push_back({ "largest ID", "largest_id", describe_largest_id(entries), entries.empty() ? json{} : json(entries.back().id) });
				facts.push_back({ "largest offset", "largest_offset", describe_largest_offset(largest), largest_json });
				facts.push_back({ "file size", "file_size", fmt::format("{} bytes", a_library.file_size), a_library.file_size });
				return facts;
			}
			const auto by_id = sorted_by_id(a_library.entries);
			const auto duplicates = duplicate_ids(by_id);
			const auto range = by_id.empty() ? json{} : json{ { "smallest", by_id.front().id }, { "largest", by_id.back().id } };
			facts.push_back({ "offset unit", "offset_unit", std::to_string(header.offset_unit), header.offset_unit });
			facts.push_back({ "entries", "entries", std::to_string(a_library.entries.size()), a_library.entries.size() });
			facts.push_back({ "file size", "file_size", fmt::format("{} bytes", a_library.file_size), a_library.file_size });
			facts.push_back({ "ID range", "id_range", describe_range(by_id), range });
			facts.push_back({ "largest offset", "largest_offset", describe_largest_offset(largest), largest_json });
			facts.push_back({ "duplicate IDs", "duplicate_ids", describe_duplicates(duplicates), duplicates });
			// Must look at the entries in file order; by_id would pass every time.
			const auto out = first_out_of_order(a_library.entries);
			facts.push_back({ "in ID order", "in_id_order", describe_order(out), !out });
			// The empty name keeps this fact out of the text, where the line before it already
			// tells the same. The key is there in JSON even when the order is right, with null as
			// its value.
			facts.push_back({ "", "first_out_of_order", "", out ? json{ { "entry", out->entry }, { "id", out->id }, { "follows_id", out->follows_id } } : json(nullptr) });
			return facts;
		}

		class Info final : public Command
		{
		public:
			explicit Info(CLI::App& a_program) :
				Command(a_program, "info", "what the file's header says and what its table holds",
					"Format 2: game version, label, offset unit, entry count, size, the range of the\n"
					"IDs, the largest offset, IDs that more than one entry has, and whether the\n"
					"entries come in ID order. Format 5: game version, label, slots, the IDs present\n"
					"(slots that do not hold 0), the largest ID and offset, size.\n")
			{
				operands("FILE", "address-library files", 1, _files);
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override
			{
				const auto several = _files.size() > 1;
				json       document = json::array();
				const auto code = for_each_file(_files, a_err, [&](const std::string& a_path) {
					const auto library = load_library(a_path);
					auto       facts = info_facts(library);
					if (_json) {
						json object{ { "file", a_path } };
						for (auto& fact : facts) {
							// The values can be moved out because the facts belong to this one
							// file and are not read again.
							object[std::string{ fact.key }] = std::move(fact.value);
						}
						document.push_back(std::move(object));
						return exit_ok;
					}
					if (several) {
						// Compares addresses, not paths, so a first file that is named again later
						// still gets its blank line. This needs for_each_file to hand over the
						// elements of _files themselves.
						a_out << (&a_path == &_files.front() ? "" : "\n") << fmt::format("{:<15}{}\n", "file", a_path);
					}
					for (const auto& fact : facts) {
						if (!fact.name.empty()) {
							a_out << fmt::format("{:<15}{}\n", fact.name, fact.text);
						}
					}
					return exit_ok;
				});
				if (_json) {
					// The document is an array even for a single file. A file that fails to load
					// has thrown before its object was added, so it has no place in it.
					print_json(a_out, document);
				}
				return code;
			}

			// Needs at least one file, since front() of an empty vector is undefined.
			[[nodiscard]] const std::string& first_file() const noexcept override { return _files.front(); }

		private:
			std::vector<std::string> _files;
			bool                     _json{ false };
		};
	}

	std::unique_ptr<Command> add_info(CLI::App& a_program)
	{
		return std::make_unique<Info>(a_program);
	}
}
