/*
 * Runs the subcommands of a command-line tool for address-library files, which pair IDs with
 * offsets into a game executable. The reading commands load a file, reduce it to facts, matches or
 * a verdict with the helpers of the unnamed namespace, and print that as text or, where --json is
 * taken, as JSON. encode goes the other way: command-line options win over what the header line of
 * a dump says, and one of two encoders builds the bytes. Many branches turn on the layout: format
 * 2 is a list of entries that may be unsorted or repeat an ID, while in format 5 the ID is a slot
 * number and a slot of 0 means no such ID. The commands share no mutable state; bad options end as
 * usage_error and bad files as file_error.
 */
#include "Commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <limits>
#include <new>
#include <stdexcept>

#include "DumpHeader.h"
#include "Errors.h"
#include "Library.h"
#include "Output.h"
#include "PeImage.h"
#include "Text.h"
#include "Verify.h"
#include "addresslib/Encoder.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		// Limits the text of info only; its JSON carries the full list of duplicates.
		constexpr std::size_t listed_duplicates = 10;
		// Format 5 gives every ID below the largest a slot: a mistyped ID asks for gigabytes.
		// 64 MiB of slots is far above any real file (1.15.216 has about 3.6 MiB).
		constexpr std::uint64_t default_max_slots = 16 * 1024 * 1024;
		// Only for sizes in messages, where the integer division rounds down.
		constexpr std::uint64_t mebibyte = 1024 * 1024;
		// Used when neither --unit nor the header line of a dump gives a unit.
		constexpr std::uint32_t default_offset_unit = 8;
		constexpr std::size_t   kept_label_length = REL::database::header_t::label_size - 1;
		constexpr std::size_t   longest_slot_label = REL::database::header_t::format_5_label_size - 1;  // and its zero

		std::string counted(std::integral auto a_count, std::string_view a_noun)
		{
			// Zero takes the plural too: "0 slots", "1 slot", "2 slots". "entry" is the one noun
			// here whose plural is not made by adding an s, so another irregular noun needs its
			// own case.
			if (a_count == 1) {
				return fmt::format("1 {}", a_noun);
			}
			return a_noun == "entry" ? fmt::format("{} entries", a_count) : fmt::format("{} {}s", a_count, a_noun);
		}

		// The IDs that more than one entry has, in ascending order.
		std::vector<std::uint64_t> duplicate_ids(const std::vector<entry_t>& a_by_id)
		{
			// The entries must come sorted by ID, because only neighbours are compared. The check
			// against ids.back() lists an ID once however often it repeats: IDs 5, 5, 5, 7 give
			// just 5.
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
			// label_length is the length in the file, which can exceed what the header keeps. Only
			// then does the text say that it was cut.
			if (a_library.has_slots() || a_library.label_length <= kept_label_length) {
				return text;
			}
			return fmt::format("{} (the first {} of {} bytes)", text, kept_label_length, a_library.label_length);
		}

		std::string describe_range(const std::vector<entry_t>& a_by_id)
		{
			if (a_by_id.empty()) {
				return "none";
			}
			return fmt::format("{} to {}", a_by_id.front().id, a_by_id.back().id);
		}

		std::string describe_present(const Library& a_library)
		{
			// The entries of a slot file leave out the slots that hold 0, so the difference is the
			// number of empty ones. With 10 slots and 7 entries the text is "7 (3 slots hold 0)";
			// with 9 entries it is "9 (1 slot holds 0)".
			const auto empty = a_library.header.entry_count - a_library.entries.size();
			return fmt::format("{} ({} hold{} 0)", a_library.entries.size(), counted(empty, "slot"), empty == 1 ? "s" : "");
		}

		std::string describe_largest_id(const std::vector<entry_t>& a_by_id)
		{
			// Takes the last entry as the largest, so the list has to be in ascending ID order.
			return a_by_id.empty() ? "none" : std::to_string(a_by_id.back().id);
		}

		std::optional<std::uint64_t> largest_offset(const std::vector<entry_t>& a_entries)
		{
			// max_element gives end() for an empty list. An empty optional then keeps "no entries"
			// apart from a largest offset that really is 0.
			const auto largest = std::ranges::max_element(a_entries, {}, &entry_t::offset);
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
			// The smaller of the two counts keeps the end iterator inside the list. For 12 IDs the
			// text is "12: ", the first ten, then " and 2 more".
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
			// Equal neighbours do not count as out of order, since the comparison is strict; they
			// are reported as duplicates instead. adjacent_find returns the left entry of the
			// pair, so the offender is one further on: for IDs 3, 7, 5 it points at index 1, and
			// the result is entry 2, ID 5, following ID 7.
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

		// Maps an option's word to a value. The first choice is the default when the option is
		// absent, so the list must not be empty and its order matters.
		template <class Value>
		Value choose(const Arguments& a_args, std::string_view a_option, std::initializer_list<std::pair<std::string_view, Value>> a_choices)
		{
			const auto given = a_args.option(a_option);
			if (!given) {
				return a_choices.begin()->second;
			}
			for (const auto& [name, value] : a_choices) {
				if (*given == name) {
					return value;
				}
			}
			// The accepted words in the message come from the same list that was searched, so a
			// new choice shows up there by itself.
			std::vector<std::string_view> names;
			for (const auto& choice : a_choices) {
				names.push_back(choice.first);
			}
			throw usage_error(fmt::format("{} takes {}, not \"{}\"", a_option, fmt::join(names, " or "), *given));
		}

		// The number an option gives, of 0 to the largest 32-bit value.
		std::uint64_t number_option(std::string_view a_option, std::string_view a_text)
		{
			// The 32-bit bound is what lets encode_entries narrow the offset unit to 32 bits
			// without losing anything.
			constexpr auto most = std::numeric_limits<std::uint32_t>::max();
			const auto     number = parse_decimal(a_text, most);
			if (!number) {
				throw usage_error(fmt::format("{} takes a number of 0 to {}, not \"{}\"", a_option, most, support::escaped(a_text)));
			}
			return number.value();
		}

		enum class dump_order
		{
			file,
			id,
			offset
		};

		// One side of a pair as lookup and offset show it.
		struct Column
		{
			// A pointer to member lets print_matches sort, search and print by either half of an
			// entry, so lookup and offset are the same code with the two columns swapped.
			std::uint64_t entry_t::*member;
			std::string (*format)(std::uint64_t);
			std::string_view name;
			std::string_view json_key;    // of one
			std::string_view json_found;  // of those an entry holds for the other column's key
		};

		std::string format_id(std::uint64_t a_id)
		{
			return std::to_string(a_id);
		}

		// With this as the key and offset_column as the value, a JSON match reads {"id": ...,
		// "offsets": [...]}; swapped, it would read {"offset": ..., "ids": [...]}.
		constexpr Column id_column{ &entry_t::id, format_id, "ID", "id", "ids" };
		constexpr Column offset_column{ &entry_t::offset, format_offset, "offset", "offset", "offsets" };

		// Why no entry has the key: in format 5 an ID names a slot, which holds 0 or is past
		// the last one.
		std::string describe_missing(const Library& a_library, Column a_key, std::uint64_t a_value)
		{
			if (!a_library.has_slots()) {
				return fmt::format("no entry has the {} {}", a_key.name, a_key.format(a_value));
			}
			// Offsets are not slot numbers, so the two slot messages below make sense for an ID
			// key only.
			if (a_key.member == &entry_t::offset) {
				return fmt::format("no slot holds the offset {}", a_key.format(a_value));
			}
			// Slots are numbered from 0: in a file of 100 slots, ID 99 names the last one, which
			// can be empty, while ID 100 lies past the end.
			if (a_value < a_library.header.entry_count) {
				return fmt::format("slot {} holds 0: the ID {} does not exist in this build", a_value, a_value);
			}
			return fmt::format("no ID {}: the file's {} slots end before it", a_value, a_library.header.entry_count);
		}

		// Where print_matches puts what it finds: lines after a prefix, or a JSON array.
		struct Matches
		{
			std::ostream& out;
			std::string   prefix;
			// Null selects text lines on out; otherwise each key adds one object to this array and
			// out is left alone.
			json*         document{ nullptr };
		};

		// Prints "KEY VALUE" for every entry that has a key; exit 1 when a key has none.
		int print_matches(const Library& a_library, const std::vector<std::uint64_t>& a_keys, Column a_key, Column a_value, const Matches& a_matches, std::ostream& a_err)
		{
			// Sorts a copy, as the library is const. The stable sort keeps entries with the same
			// key in file order, which is the order they are printed in.
			auto sorted = a_library.entries;
			std::ranges::stable_sort(sorted, {}, a_key.member);
			auto code = exit_ok;
			for (const auto key : a_keys) {
				// The binary search needs the table sorted by the same member that KeyOrder
				// compares, so this and the sort above must both use a_key.member.
				const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), key, KeyOrder{ a_key.member });
				// A missing key sets the exit code but does not stop the loop: the remaining keys
				// are still looked up and printed.
				if (first == last) {
					a_err << fmt::format("versionlib: {}: {}\n", a_library.path, describe_missing(a_library, a_key, key));
					code = exit_bad_file;
				} else if (last - first > 1) {
					// Several matches are only remarked on. The exit code stays as it is, and
					// every match is printed.
					a_err << fmt::format("versionlib: {}: {} entries have the {} {}\n", a_library.path, last - first, a_key.name, a_key.format(key));
				}
				// In JSON a key without a match still gets its object, with an empty array, so the
				// array has one element for each key asked for, in the same order.
				if (a_matches.document) {
					json found = json::array();
					for (auto it = first; it != last; ++it) {
						found.push_back((*it).*a_value.member);
					}
					a_matches.document->push_back({ { a_key.json_key, key }, { a_value.json_found, std::move(found) } });
				}
				for (auto it = first; it != last && !a_matches.document; ++it) {
					a_matches.out << a_matches.prefix << a_key.format(key) << ' ' << a_value.format((*it).*a_value.member) << '\n';
				}
			}
			return code;
		}

		GameImage read_game(const std::string& a_path)
		{
			// Declared outside the try block so that the handler covers the reading alone and the
			// facts are still there afterwards.
			peimage::PeFacts facts;
			try {
				facts = peimage::read_pe_facts(read_file(a_path));
			} catch (const peimage::pe_error& e) {
				throw file_error(fmt::format("{}: not a readable PE image: {}", a_path, e.what()));
			}
			if (!facts.product_version) {
				throw file_error(fmt::format("{}: no ProductVersion in its version resource", a_path));
			}
			// parse_product_version takes wide text, so the characters are copied over one by one.
			const std::wstring text(facts.product_version->begin(), facts.product_version->end());
			try {
				return { a_path, REL::parse_product_version(text), facts.size_of_image };
			} catch (const std::logic_error&) {
				// std::logic_error is the base of both std::invalid_argument and
				// std::out_of_range, so this one handler turns either into a file_error that
				// quotes the text.
				const std::string narrow(text.begin(), text.end());
				throw file_error(fmt::format("{}: its ProductVersion \"{}\" is not a version", a_path, support::escaped(narrow)));
			}
		}

		std::string where(const Problem& a_problem, std::uint32_t a_format)
		{
			// A problem without a position belongs to no byte of the file and is put down to the
			// header. One with a position but no entry is located by its byte alone.
			if (!a_problem.position) {
				return "header";
			}
			if (a_problem.entry) {
				return fmt::format("{} {}, byte {}", a_format == REL::database::format_5 ? "slot" : "entry", *a_problem.entry, *a_problem.position);
			}
			return fmt::format("byte {}", *a_problem.position);
		}

		std::string_view level_text(Problem::severity a_level)
		{
			return a_level == Problem::severity::error ? "error" : "warning";
		}

		// --max-errors: the problems kept of each kind that can repeat for every entry.
		std::size_t max_errors(const Arguments& a_args)
		{
			const auto given = a_args.option("--max-errors");
			// The option's limit is a number that may be 0; without the option the default is
			// kept_per_kind.
			return given ? static_cast<std::size_t>(number_option("--max-errors", *given)) : kept_per_kind;
		}

		json problem_json(const Problem& a_problem, std::uint32_t a_format)
		{
			// An entry or position that is not known becomes null rather than being left out, so
			// each problem object has the same keys. Only the name of the entry key depends on the
			// format.
			return { { "level", level_text(a_problem.level) }, { a_format == REL::database::format_5 ? "slot" : "entry", a_problem.entry ? json(*a_problem.entry) : json{} },
				{ "position", a_problem.position ? json(*a_problem.position) : json{} }, { "text", a_problem.text } };
		}

		// A verdict's fields before its problems.
		json verdict_head(const std::string& a_path, const Verdict& a_verdict, const std::optional<GameImage>& a_game)
		{
			const auto errors = a_verdict.count(Problem::severity::error);
			const auto warnings = a_verdict.count(Problem::severity::warning);
			// "ok" is stricter than the exit code of verify: a file with 0 errors and 2 warnings
			// has "ok": false here, yet verify returns exit_ok for it.
			json       verdict{ { "file", a_path }, { "format", a_verdict.format }, { "ok", errors + warnings == 0 }, { "errors", errors }, { "warnings", warnings }, { a_verdict.format == REL::database::format_5 ? "slots_read" : "entries_decoded", a_verdict.entries_decoded },
                { "ids", a_verdict.ids } };
			if (a_game) {
				verdict["executable"] = { { "path", a_game->path }, { "version", fmt::format("{}", a_game->version) }, { "size_of_image", a_game->size_of_image } };
			}
			return verdict;
		}

		json omitted_json(const Verdict& a_verdict)
		{
			// One element for each kind of problem that went over the --max-errors limit, with the
			// number left out.
			json omitted = json::array();
			for (const auto& kind : a_verdict.omitted) {
				omitted.push_back({ { "level", level_text(kind.level) }, { "kind", kind.kind }, { "count", kind.count } });
			}
			return omitted;
		}

		// One file's object in the document of verify --json, written a problem at a time: a
		// file can have a problem for each of its bytes.
		void write_verdict(JsonWriter& a_files, const std::string& a_path, const Verdict& a_verdict, const std::optional<GameImage>& a_game)
		{
			// These few fields are built whole and then copied into the stream; the problems that
			// follow go straight to the writer and are never all held as JSON.
			const auto head = verdict_head(a_path, a_verdict, a_game);
			auto       verdict = a_files.object_element();
			for (const auto& [key, value] : head.items()) {
				verdict.field(key, value);
			}
			auto problems = verdict.array_field("problems");
			a_verdict.for_each_problem([&](const Problem& a_problem) { problems.element(problem_json(a_problem, a_verdict.format)); });
			// The array must be closed before the next field of the same object is written, and
			// the object before the next file's begins.
			problems.finish();
			verdict.field("omitted", omitted_json(a_verdict));
			verdict.finish();
		}

		std::string summary(const std::string& a_path, const Verdict& a_verdict, const std::optional<GameImage>& a_game)
		{
			const auto errors = a_verdict.count(Problem::severity::error);
			const auto warnings = a_verdict.count(Problem::severity::warning);
			const auto slots = a_verdict.format == REL::database::format_5;
			// Warnings alone are enough for this form, for example "x.bin: 0 errors, 1 warning, 40
			// entries decoded". The "ok" forms below are reached only when there is neither.
			if (errors + warnings != 0) {
				const auto read = slots ? counted(a_verdict.entries_decoded, "slot") + " read" : counted(a_verdict.entries_decoded, "entry") + " decoded";
				return fmt::format("{}: {}, {}, {}", a_path, counted(errors, "error"), counted(warnings, "warning"), read);
			}
			// In a slot file the number of slots says little about its contents, so the IDs
			// present are given as well: "7 IDs in 10 slots".
			const auto held = slots ? fmt::format("{} in {}", counted(a_verdict.ids, "ID"), counted(a_verdict.entries_decoded, "slot")) : counted(a_verdict.entries_decoded, "entry");
			if (a_game) {
				return fmt::format("{}: ok, {}, version {} as {}, every offset inside its image", a_path, held, a_game->version, a_game->path);
			}
			return fmt::format("{}: ok, {}", a_path, held);
		}

		// What encode writes besides the pairs.
		struct Encoding
		{
			REL::Version                    version;
			std::string                     label;
			// Kept as text so that a unit from --unit and one from a dump go through the same
			// range check in encode_entries. It owns its characters because the dump's number is
			// turned into a new string; max_slots is a view into the Arguments and must not
			// outlive them.
			std::optional<std::string>      unit;               // format 2 only
			std::optional<std::string_view> max_slots;          // format 5 only
			std::uint64_t                   dumped_slots{ 0 };  // format 5: the dump's count, kept with its empty slots at the end
		};

		// Runs a_body, and names the file and what was being built when memory runs out.
		template <class Body>
		decltype(auto) naming_memory(const std::string& a_path, std::string_view a_what, Body a_body)
		{
			// Only bad_alloc is translated. Other exceptions of the body pass through, which the
			// encoders rely on: they catch std::invalid_argument around this call.
			try {
				return a_body();
			} catch (const std::bad_alloc&) {
				throw file_error(fmt::format("{}: not enough memory for {}", a_path, a_what));
			}
		}

		struct Encoded
		{
			std::vector<std::byte> bytes;
			std::string            counts;  // of what the file holds, for the report
		};

		// Declared ahead because both encoders call it and it is defined after them.
		std::vector<entry_t> read_pairs(std::string_view a_text, const std::string& a_path);

		void warn_if_empty(const std::vector<entry_t>& a_pairs, const std::string& a_input, std::ostream& a_err)
		{
			// Only a warning: the encoding goes on and the file is written.
			if (a_pairs.empty()) {
				a_err << fmt::format("versionlib: warning: {} holds no pairs; the plug-in cannot load a file without entries\n", a_input);
			}
		}

		Encoded encode_entries(const Encoding& a_encoding, std::string_view a_text, const std::string& a_input, std::ostream& a_err)
		{
			// An option of the other format is refused rather than ignored, and before the pairs
			// are parsed. encode_slots does the same with --unit.
			if (a_encoding.max_slots) {
				throw usage_error("--max-slots is for format 5: format 2 has no slots");
			}
			const auto unit = a_encoding.unit ? number_option("--unit", *a_encoding.unit) : default_offset_unit;
			// A long label is only warned about here, and is passed on at its full length.
			// encode_slots refuses one instead.
			if (a_encoding.label.size() > kept_label_length) {
				a_err << fmt::format("versionlib: warning: the label has {} bytes; the plug-in keeps the first {}\n", a_encoding.label.size(), kept_label_length);
			}
			const auto pairs = read_pairs(a_text, a_input);
			warn_if_empty(pairs, a_input, a_err);
			try {
				auto bytes = naming_memory(a_input, fmt::format("the file of its {}", counted(pairs.size(), "entry")),
					[&] { return addresslib::encode(pairs, a_encoding.version, a_encoding.label, static_cast<std::uint32_t>(unit)); });
				// The report counts the pairs read, one entry for each.
				return { std::move(bytes), counted(pairs.size(), "entry") };
			} catch (const std::invalid_argument& e) {
				// The encoder's complaint does not name a file, so the input's path is put in
				// front of it.
				throw file_error(fmt::format("{}: {}", a_input, e.what()));
			}
		}

		std::uint64_t max_slots(const Encoding& a_encoding)
		{
			return a_encoding.max_slots ? number_option("--max-slots", *a_encoding.max_slots) : default_max_slots;
		}

		// Refused before the slots are allocated.
		void check_slot_count(std::uint64_t a_count, std::uint64_t a_max, const std::string& a_input)
		{
			// a_count is above a_max and so at least 1, which makes a_count - 1, the largest ID,
			// safe from wrapping. With the default limit of 16777216 slots, ID 16777215 is the
			// last one accepted; ID 16777216 needs one slot more and is refused.
			if (a_count > a_max) {
				throw file_error(fmt::format("{}: ID {} needs {} slots ({} MiB), more than the {} ({} MiB) that --max-slots allows; no real file has that many: check the ID, or raise --max-slots",
					a_input, a_count - 1, a_count, a_count * slot_size / mebibyte, a_max, a_max * slot_size / mebibyte));
			}
		}

		// The dump's count is held against the same bound as the pairs' own.
		void check_dumped_slots(std::uint64_t a_count, std::uint64_t a_max, const std::string& a_input)
		{
			if (a_count > a_max) {
				throw file_error(fmt::format("{}:1: the dump's {} slots ({} MiB) are more than the {} ({} MiB) that --max-slots allows; raise --max-slots",
					a_input, a_count, a_count * slot_size / mebibyte, a_max, a_max * slot_size / mebibyte));
			}
		}

		Encoded encode_slots(const Encoding& a_encoding, std::string_view a_text, const std::string& a_input, std::ostream& a_err)
		{
			if (a_encoding.unit) {
				throw usage_error("--unit is for format 2: format 5 has no offset unit");
			}
			if (a_encoding.label.size() > longest_slot_label) {
				throw usage_error(fmt::format("--label takes at most {} bytes in format 5, not {}", longest_slot_label, a_encoding.label.size()));
			}
			const auto most = max_slots(a_encoding);
			const auto pairs = read_pairs(a_text, a_input);
			warn_if_empty(pairs, a_input, a_err);
			try {
				// Both counts are checked before encode_slots allocates anything; moving the
				// checks below it would defeat them.
				const auto needed = addresslib::slot_count_for(pairs);
				check_slot_count(needed, most, a_input);
				check_dumped_slots(a_encoding.dumped_slots, most, a_input);
				// The pairs alone cannot show empty slots at the end, so the larger count wins. If
				// the largest ID is 90, the pairs need 91 slots, and a dump that states 100 gives
				// 100; after adding ID 120 the count becomes 121.
				const auto count = std::max(needed, a_encoding.dumped_slots);
				const auto counts = fmt::format("{} in {}", counted(pairs.size(), "ID"), counted(count, "slot"));
				auto       bytes = naming_memory(a_input, fmt::format("the file of its {}", counted(count, "slot")),
						  [&] { return addresslib::encode_slots(pairs, a_encoding.version, a_encoding.label, count); });
				return { std::move(bytes), counts };
			} catch (const std::invalid_argument& e) {
				throw file_error(fmt::format("{}: {}", a_input, e.what()));
			}
		}

		// --format, else the dump's format, else format 2.
		std::uint32_t encode_format(const Arguments& a_args, const Parsed<DumpHeader>& a_dumped, const std::string& a_input)
		{
			// An explicit --format wins even over a dump, which is how a dump is converted. With
			// neither, choose falls back to its first choice, format 2.
			if (a_args.given("--format") || !a_dumped) {
				return choose<std::uint32_t>(a_args, "--format", { { "2", REL::database::format_2 }, { "5", REL::database::format_5 } });
			}
			const auto format = a_dumped.value().format;
			// Only a format taken from the header line can be another number; choose has already
			// refused other words for the option.
			if (format != REL::database::format_2 && format != REL::database::format_5) {
				throw file_error(fmt::format("{}:1: format {}; encode writes formats 2 and 5", a_input, format));
			}
			return format;
		}

		std::vector<entry_t> read_pairs(std::string_view a_text, const std::string& a_path)
		{
			// The rows keep their line numbers, which the duplicate message below needs; the pairs
			// returned do not.
			const auto rows = naming_memory(a_path, "its pairs", [&] { return parse_table(a_text, a_path); });

			std::vector<table_row> by_id = rows;
			std::ranges::stable_sort(by_id, {}, [](const table_row& a_row) { return a_row.entry.id; });
			for (std::size_t i = 1; i < by_id.size(); ++i) {
				if (by_id[i].entry.id == by_id[i - 1].entry.id) {
					throw file_error(fmt::format("{}:{}: ID {} is already on line {}", a_path, by_id[i].line, by_id[i].entry.id, by_id[i - 1].line));
				}
			}
			// Filled from rows and not from by_id, so the pairs keep the order of the input.
			std::vector<entry_t> pairs;
			pairs.reserve(rows.size());
			for (const auto& row : rows) {
				pairs.push_back(row.entry);
			}
			return pairs;
		}

		// One line of info: its name in the text (none: in JSON only) and its key in JSON.
		struct Fact
		{
			std::string_view name;
			std::string_view key;
			std::string      text;
			// Can differ from the text: the text may be shortened or worded for a reader, while
			// this holds the plain number, list, boolean or null.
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
			// A default-made json is null, which stands for "no entries" where the text says
			// "none".
			const auto largest_json = largest ? json(*largest) : json{};
			// For a slot file the last entry is taken as the largest ID without sorting, which
			// relies on the entries being in slot order. Duplicates, ID order and offset unit are
			// left out, since a slot number can occur only once and there is no unit.
			if (a_library.has_slots()) {
				const auto& entries = a_library.entries;
				facts.push_back({ "slots", "slots", std::to_string(header.entry_count), header.entry_count });
				facts.push_back({ "IDs present", "ids_present", describe_present(a_library), entries.size() });
				facts.push_back({ "largest ID", "largest_id", describe_largest_id(entries), entries.empty() ? json{} : json(entries.back().id) });
				facts.push_back({ "largest offset", "largest_offset", describe_largest_offset(largest), largest_json });
				facts.push_back({ "file size", "file_size", fmt::format("{} bytes", a_library.file_size), a_library.file_size });
				return facts;
			}
			// A sorted copy for the range and the duplicates. The library's own entries must stay
			// in file order, because the order check further down looks at them.
			const auto by_id = sorted_by_id(a_library.entries);
			const auto duplicates = duplicate_ids(by_id);
			const auto range = by_id.empty() ? json{} : json{ { "smallest", by_id.front().id }, { "largest", by_id.back().id } };
			facts.push_back({ "offset unit", "offset_unit", std::to_string(header.offset_unit), header.offset_unit });
			facts.push_back({ "entries", "entries", std::to_string(a_library.entries.size()), a_library.entries.size() });
			facts.push_back({ "file size", "file_size", fmt::format("{} bytes", a_library.file_size), a_library.file_size });
			facts.push_back({ "ID range", "id_range", describe_range(by_id), range });
			facts.push_back({ "largest offset", "largest_offset", describe_largest_offset(largest), largest_json });
			facts.push_back({ "duplicate IDs", "duplicate_ids", describe_duplicates(duplicates), duplicates });
			const auto out = first_out_of_order(a_library.entries);
			// The JSON value is true when no entry is out of order; the details go into the next
			// fact, whose empty name keeps it out of the text.
			facts.push_back({ "in ID order", "in_id_order", describe_order(out), !out });
			facts.push_back({ "", "first_out_of_order", "", out ? json{ { "entry", out->entry }, { "id", out->id }, { "follows_id", out->follows_id } } : json(nullptr) });
			return facts;
		}
	}

	std::optional<std::string_view> Arguments::option(std::string_view a_name) const
	{
		// The map's std::less<> allows a lookup by string_view without building a string. If an
		// option was given more than once, its first value counts. A flag has an empty list and
		// yields nothing here, so ask given() about flags. The view points into this object and
		// lives no longer than it.
		const auto found = options.find(a_name);
		return found == options.end() || found->second.empty() ? std::nullopt : std::optional<std::string_view>{ found->second.front() };
	}

	bool Arguments::given(std::string_view a_name) const
	{
		return options.contains(a_name);
	}

	int info(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		// The heading with the file's name, and the blank line between blocks, appear only for
		// more than one file.
		const auto several = a_args.operands.size() > 1;
		json       document = json::array();
		const auto code = for_each_file(a_args.operands, a_err, [&](const std::string& a_path) {
			const auto library = load_library(a_path);
			auto       facts = info_facts(library);
			if (a_args.given("--json")) {
				json object{ { "file", a_path } };
				for (auto& fact : facts) {
					// Moves the value out, which is why facts is not const; nothing reads it
					// afterwards in this branch.
					object[std::string{ fact.key }] = std::move(fact.value);
				}
				document.push_back(std::move(object));
				return exit_ok;
			}
			// Compares addresses, not names, so the same path given twice still gets its blank
			// line. This needs for_each_file to pass on the operands themselves, not copies.
			if (several) {
				a_out << (&a_path == &a_args.operands.front() ? "" : "\n") << fmt::format("{:<15}{}\n", "file", a_path);
			}
			for (const auto& fact : facts) {
				if (!fact.name.empty()) {
					a_out << fmt::format("{:<15}{}\n", fact.name, fact.text);
				}
			}
			return exit_ok;
		});
		if (a_args.given("--json")) {
			print_json(a_out, document);
		}
		return code;
	}

	int dump(const Arguments& a_args, std::ostream& a_out, std::ostream&)
	{
		// Both options are read before the file is loaded, so a wrong word is reported without
		// touching it.
		const auto order = choose<dump_order>(a_args, "--sort", { { "file", dump_order::file }, { "id", dump_order::id }, { "offset", dump_order::offset } });
		const auto format = choose<table_format>(a_args, "--format", { { "csv", table_format::csv }, { "tsv", table_format::tsv } });
		const auto library = load_library(a_args.operands[0]);
		// A copy to sort, because the library itself is still needed for the header line.
		auto       entries = library.entries;
		if (order == dump_order::id) {
			entries = sorted_by_id(std::move(entries));
		} else if (order == dump_order::offset) {
			entries = sorted_by_offset(std::move(entries));
		}
		// encode reads this line back through parse_dump_header to recover the version, label,
		// format and unit or slot count, so the two must change together.
		a_out << format_dump_header(library) << '\n';
		a_out << format_row_header(format) << '\n';
		for (const auto& entry : entries) {
			a_out << format_row(format, entry) << '\n';
		}
		return exit_ok;
	}

	int lookup(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		// The files come first: the first operand after them that reads as an ID starts the IDs.
		const auto                     first_id = std::find_if(a_args.operands.begin() + 1, a_args.operands.end(), [](const std::string& a_text) { return parse_id(a_text).has_value(); });
		// The search starts at the second operand, so the first is a path even if it reads as a
		// number; this needs at least one operand. "a.bin b.bin 12 34" gives two paths and the IDs
		// 12 and 34. Whatever follows the first ID is parsed as an ID too, so a path there is not
		// taken as a file.
		const std::vector<std::string> paths(a_args.operands.begin(), first_id);
		const std::vector<std::string> texts(first_id, a_args.operands.end());
		if (texts.empty()) {
			throw usage_error(fmt::format("\"{}\" is not an ID", support::escaped(a_args.operands.back())));
		}
		// Parsed once, ahead of the files, so a bad ID is found before anything is printed.
		const auto ids = parse_all(texts, "an ID", parse_id);
		const auto as_json = a_args.given("--json");
		json       document = json::array();
		const auto code = for_each_file(paths, a_err, [&](const std::string& a_path) {
			const auto library = load_library(a_path);
			json       found = json::array();
			// With one file the lines are bare "ID OFFSET" pairs; with several, each line starts
			// with its file's path.
			const auto prefix = paths.size() > 1 ? a_path + ": " : std::string{};
			const auto result = print_matches(library, ids, id_column, offset_column, { a_out, prefix, as_json ? &found : nullptr }, a_err);
			// Without --json, found stays empty and the document is never printed.
			document.push_back({ { "file", a_path }, { "ids", std::move(found) } });
			return result;
		});
		if (as_json) {
			print_json(a_out, document);
		}
		return code;
	}

	int offset(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		const std::vector<std::string> texts(a_args.operands.begin() + 1, a_args.operands.end());
		const auto                     offsets = parse_all(texts, "a hexadecimal offset", parse_offset);
		const auto                     library = load_library(a_args.operands[0]);
		// Takes a single file and has no JSON form: the Matches here leaves the prefix empty and
		// the document null, which selects plain lines.
		return print_matches(library, offsets, offset_column, id_column, { a_out, {} }, a_err);
	}

	int verify(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		// Read once and used for each of the files. It happens outside for_each_file, so an
		// unreadable executable ends the command before any file is checked.
		const auto game = a_args.option("--exe") ? std::optional{ read_game(std::string{ *a_args.option("--exe") }) } : std::nullopt;
		const auto most = max_errors(a_args);
		const auto as_json = a_args.given("--json");
		auto       document = JsonWriter::array(a_out);
		const auto code = for_each_file(a_args.operands, a_err, [&](const std::string& a_path) {
			const auto file = read_library_bytes(a_path);
			// The inner verify is the overload that checks bytes, chosen by its arguments, not a
			// call of this command. The file's size is passed apart from the bytes.
			const auto verdict = naming_memory(a_path, "the entries verify checks", [&] { return verify(file.bytes, file.file_size, game, most); });
			// Only errors make the file count as bad; warnings are printed but leave the exit code
			// alone.
			const auto code = verdict.count(Problem::severity::error) != 0 ? exit_bad_file : exit_ok;
			if (as_json) {
				write_verdict(document, a_path, verdict, game);
				return code;
			}
			verdict.for_each_problem([&](const Problem& a_problem) {
				a_out << fmt::format("{}: {}: {}: {}\n", a_path, where(a_problem, verdict.format), level_text(a_problem.level), a_problem.text);
			});
			// These lines account for the problems dropped by the limit, so that a short list is
			// not mistaken for a complete one.
			for (const auto& omitted : verdict.omitted) {
				a_out << fmt::format("{}: {}: ... and {} more of this kind ({})\n", a_path, level_text(omitted.level), omitted.count, omitted.kind);
			}
			a_out << summary(a_path, verdict, game) << '\n';
			return code;
		});
		if (as_json) {
			// Closes the array only after the last file, since each file adds its own element to
			// it.
			document.finish();
			a_out << '\n';
		}
		return code;
	}

	int encode(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err)
	{
		const auto version_text = a_args.option("--version");
		// An empty Parsed stands both for an option not given and for one that does not parse;
		// version_text tells the two apart in the next test.
		const auto version = version_text ? parse_version(*version_text) : Parsed<REL::Version>{};
		if (version_text && !version) {
			throw usage_error(fmt::format("--version takes four numbers of 0 to 65535 between dots, not \"{}\"", support::escaped(*version_text)));
		}
		const auto& input = a_args.operands[0];
		const auto& output = a_args.operands[1];
		// Tested before anything is read or written, as writing the output would otherwise replace
		// the input.
		if (same_file(input, output)) {
			throw usage_error(fmt::format("{} is the input file itself; encode writes a new file", output));
		}

		// What the options leave open comes from the header line of a dump.
		const auto             bytes = read_file(input);
		// A view of the bytes just read, not a copy: bytes must stay alive until the encoders are
		// done with the text.
		const std::string_view text{ reinterpret_cast<const char*>(bytes.data()), bytes.size() };
		const auto             dumped = parse_dump_header(text, input);
		// The version is the one value with no default, so it must come from the option or the
		// dump.
		if (!version && !dumped) {
			throw usage_error("encode needs --version A.B.C.D, or an INPUT that dump wrote");
		}
		const auto format = encode_format(a_args, dumped, input);
		// An empty --label still counts as given and replaces the dump's label; only a missing
		// option falls back to it. The label is copied into its own string here, because value_or
		// may return a view of a temporary that ends with this statement.
		Encoding   encoding{ version ? version.value() : dumped.value().version, std::string{ a_args.option("--label").value_or(dumped ? dumped.value().label : "") }, std::nullopt, a_args.option("--max-slots") };
		if (const auto unit = a_args.option("--unit")) {
			// Set whatever the format is, so that encode_slots can refuse a --unit given for
			// format 5. The dump's own unit is taken for format 2 only; otherwise converting a
			// format 2 dump to format 5 would fail on an option nobody gave.
			encoding.unit = std::string{ *unit };
		} else if (dumped && dumped.value().offset_unit && format == REL::database::format_2) {
			encoding.unit = std::to_string(dumped.value().offset_unit.value());
		}
		if (dumped && format == REL::database::format_5) {
			// A dump that states no slot count gives 0, which leaves the count to the pairs.
			encoding.dumped_slots = dumped.value().slots.value_or(0);
		}
		// The whole file is built in memory first, so input that cannot be encoded throws before
		// the output is touched.
		const auto encoded = format == REL::database::format_5 ? encode_slots(encoding, text, input, a_err) : encode_entries(encoding, text, input, a_err);
		write_file(output, encoded.bytes);
		a_out << fmt::format("{}: {}, {} bytes\n", output, encoded.counts, encoded.bytes.size());
		return exit_ok;
	}
}
