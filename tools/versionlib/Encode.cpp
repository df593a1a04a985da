/*
 * Builds an address-library file from a text table. run reads INPUT, looks for a dump's header
 * line in it, settles format, version and label from the options first and that header second,
 * then hands the same text to encode_entries or encode_slots. Each of these refuses the option
 * that belongs to the other format, reads the pairs and returns the whole file in memory. OUT is
 * written after that, so a bad table or a refused option ends the run before OUT is touched.
 */
#include "Encode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DumpHeader.h"
#include "Library.h"
#include "Numbers.h"
#include "Text.h"
#include "addresslib/Encoder.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		// Format 5 gives every ID below the largest a slot: a mistyped ID asks for gigabytes.
		// 64 MiB of slots is far above any real file (1.15.216 has about 3.6 MiB).
		constexpr std::uint64_t default_max_slots = 16 * 1024 * 1024;
		// Turns slot bytes into the MiB of the messages, rounded down: 953854 slots of 4 bytes
		// show as 3 MiB.
		constexpr std::uint64_t mebibyte = 1024 * 1024;
		constexpr std::uint32_t default_offset_unit = 8;
		// In format 2 a longer label only brings a warning and still goes to the encoder; in
		// format 5 a longer --label is refused.
		constexpr std::size_t   kept_label_length = REL::database::header_t::label_size - 1;
		constexpr std::size_t   longest_slot_label = REL::database::header_t::format_5_label_size - 1;  // and its zero

		constexpr std::array<std::pair<std::string_view, std::uint32_t>, 2> formats{ { { "2", REL::database::format_2 }, { "5", REL::database::format_5 } } };

		// The pairs of a table, which must not repeat an ID.
		std::vector<entry_t> read_pairs(std::string_view a_text, const std::string& a_path)
		{
			const auto rows = naming_memory(a_path, "its pairs", [&] { return parse_table(a_text, a_path); });

			std::vector<table_row> by_id = rows;
			std::ranges::stable_sort(by_id, {}, [](const table_row& a_row) { return a_row.entry.id; });
			for (std::size_t i = 1; i < by_id.size(); ++i) {
				if (by_id[i].entry.id == by_id[i - 1].entry.id) {
					throw file_error(fmt::format("{}:{}: ID {} is already on line {}", a_path, by_id[i].line, by_id[i].entry.id, by_id[i - 1].line));
				}
			}
			std::vector<entry_t> pairs;
			pairs.reserve(rows.size());
			for (const auto& row : rows) {
				pairs.push_back(row.entry);
			}
			return pairs;
		}

		// Does not stop the run: an empty table still goes on to the encoder.
		void warn_if_empty(const std::vector<entry_t>& a_pairs, const std::string& a_input, std::ostream& a_err)
		{
			if (a_pairs.empty()) {
				a_err << fmt::format("versionlib: warning: {} holds no pairs; the plug-in cannot load a file without entries\n", a_input);
			}
		}

		// Refused before the slots are allocated.
		void check_slot_count(std::uint64_t a_count, std::uint64_t a_max, const std::string& a_input)
		{
			// Slots run from 0 to the largest ID, so a count of 16777217 comes from ID 16777216,
			// one too many for the default bound. The subtraction in the message cannot wrap, as a
			// count above a_max is at least 1.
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

		// What encode writes besides the pairs, from the options or else from a dump's header.
		struct Encoding
		{
			REL::Version       version;
			std::string        label;
			// Kept whole, because the offset unit matters to one format and the slot count to the
			// other.
			Parsed<DumpHeader> dumped;
		};

		struct Encoded
		{
			std::vector<std::byte> bytes;
			std::string            counts;  // of what the file holds, for the report
		};

		class Encode final : public Command
		{
		public:
			explicit Encode(CLI::App& a_program) :
				Command(a_program, "encode", "writes an address-library file from a table of pairs",
					"Writes the pairs of INPUT, CSV or TSV as dump writes them, to OUT. Format 2,\n"
					"the default, keeps their order and gives each its smallest operands; the\n"
					"offset unit defaults to 8. Format 5 puts each offset in the slot of its ID:\n"
					"IDs from 1, offsets other than 0 that fit 32 bits, a label of at most 63 bytes,\n"
					"and at most --max-slots slots (16777216, 64 MiB, unless given), so that a\n"
					"mistyped ID is refused before gigabytes are allocated. The label defaults to\n"
					"none. What the options do not give comes from a dump's comment line at the top\n"
					"of INPUT; other lines from a '#' are passed over. IDs must not repeat. OUT is\n"
					"written beside itself under a temporary name and replaced only by a whole file,\n"
					"so that a bad line, a failed write or an interruption leaves it as it was; it\n"
					"must not be INPUT. A symbolic link OUT has its target replaced; the new file\n"
					"keeps the old one's permissions, its owner where the system allows, and on\n"
					"Windows its attributes. A read-only OUT is refused. A hard link OUT becomes a\n"
					"file of its own: its other names keep the old content, since a whole-file\n"
					"replace cannot keep them. Interrupted (Ctrl+C, SIGTERM, SIGHUP; on Windows also\n"
					"Ctrl+Break or closing the console), encode removes its temporary file and ends\n"
					"with the status of an interrupted program; a signal ignored when it started\n"
					"(nohup) stays ignored.\n")
			{
				operand("INPUT", "a CSV or TSV table of IDs and offsets", _input);
				operand("OUT", "the file to write", _output);
				option("--version", "A.B.C.D", "the game version (required but in a dump)", [this](const std::string& a_word) { take_version(a_word); });
				choice_option("--format", "2|5", "the file format (default 2)", _format, formats);
				option("--label", "TEXT", "the header's label", [this](const std::string& a_word) { _label = a_word; });
				number_option("--unit", "N", "format 2: the offset unit (default 8)", _unit);
				number_option("--max-slots", "N", "format 5: the most slots written (default 16777216)", _max_slots);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override
			{
				// Comes before any reading or writing, since replacing INPUT would destroy the
				// table being encoded.
				if (same_file(_input, _output)) {
					throw usage_error(fmt::format("{} is the input file itself; encode writes a new file", _output));
				}
				// What the options leave open comes from the header line of a dump.
				const auto             bytes = read_file(_input);
				// Views bytes, which therefore has to live until the encoding is done.
				const std::string_view text{ reinterpret_cast<const char*>(bytes.data()), bytes.size() };
				const auto             dumped = parse_dump_header(text, _input);
				// Has to come before encoding is built, which takes dumped.value() when there is
				// no --version.
				if (!_version && !dumped) {
					throw usage_error("encode needs --version A.B.C.D, or an INPUT that dump wrote");
				}
				const auto     format = format_of(dumped);
				// An option wins as soon as it holds a value: an empty _label still replaces the
				// dump's label.
				const Encoding encoding{ _version ? *_version : dumped.value().version, _label.value_or(dumped ? dumped.value().label : ""), dumped };
				const auto     encoded = format == REL::database::format_5 ? encode_slots(encoding, text, a_err) : encode_entries(encoding, text, a_err);
				write_file(_output, encoded.bytes);
				a_out << fmt::format("{}: {}, {} bytes\n", _output, encoded.counts, encoded.bytes.size());
				return exit_ok;
			}

			[[nodiscard]] const std::string& first_file() const noexcept override { return _input; }

		private:
			void take_version(const std::string& a_word)
			{
				// Runs as the callback of --version, so a malformed version is refused even where
				// the dump's header could have given one.
				const auto version = parse_version(a_word);
				if (!version) {
					throw usage_error(fmt::format("--version takes four numbers of 0 to 65535 between dots, not \"{}\"", support::escaped(a_word)));
				}
				_version = version.value();
			}

			// --format, else the dump's format, else format 2.
			[[nodiscard]] std::uint32_t format_of(const Parsed<DumpHeader>& a_dumped) const
			{
				// With --format the dump's own format is not looked at, so a table can change
				// format on the way. A format 2 dump has no slot count and gets the slots its IDs
				// need; a format 5 dump has no offset unit and gets 8 unless --unit says
				// otherwise.
				if (_format || !a_dumped) {
					return _format.value_or(REL::database::format_2);
				}
				const auto format = a_dumped.value().format;
				if (format != REL::database::format_2 && format != REL::database::format_5) {
					throw file_error(fmt::format("{}:1: format {}; encode writes formats 2 and 5", _input, format));
				}
				return format;
			}

			Encoded encode_entries(const Encoding& a_encoding, std::string_view a_text, std::ostream& a_err) const
			{
				if (_max_slots) {
					throw usage_error("--max-slots is for format 5: format 2 has no slots");
				}
				const auto& dumped = a_encoding.dumped;
				// The inner default is for a header line without a unit, as dump writes it for
				// format 5.
				const auto  unit = _unit.value_or(dumped ? dumped.value().offset_unit.value_or(default_offset_unit) : default_offset_unit);
				if (a_encoding.label.size() > kept_label_length) {
					a_err << fmt::format("versionlib: warning: the label has {} bytes; the plug-in keeps the first {}\n", a_encoding.label.size(), kept_label_length);
				}
				const auto pairs = read_pairs(a_text, _input);
				warn_if_empty(pairs, _input, a_err);
				// An invalid_argument from the encoder carries only its own reason; it is turned
				// into a file_error so that the message names INPUT.
				try {
					auto bytes = naming_memory(_input, fmt::format("the file of its {}", counted(pairs.size(), "entry")),
						[&] { return addresslib::encode(pairs, a_encoding.version, a_encoding.label, unit); });
					return { std::move(bytes), counted(pairs.size(), "entry") };
				} catch (const std::invalid_argument& e) {
					throw file_error(fmt::format("{}: {}", _input, e.what()));
				}
			}

			Encoded encode_slots(const Encoding& a_encoding, std::string_view a_text, std::ostream& a_err) const
			{
				if (_unit) {
					throw usage_error("--unit is for format 2: format 5 has no offset unit");
				}
				// A dump's label may hold bytes after its 0, which the encoder keeps.
				if (_label && _label->size() > longest_slot_label) {
					throw usage_error(fmt::format("--label takes at most {} bytes in format 5, not {}", longest_slot_label, _label->size()));
				}
				const auto most = _max_slots ? std::uint64_t{ *_max_slots } : default_max_slots;
				// The dump's count keeps its empty slots at the end.
				const auto dumped_slots = a_encoding.dumped ? a_encoding.dumped.value().slots.value_or(0) : 0;
				const auto pairs = read_pairs(a_text, _input);
				warn_if_empty(pairs, _input, a_err);
				try {
					// Both checks have to pass before encode_slots is asked for the bytes. The
					// file_error they throw is a runtime_error, so the handler for
					// invalid_argument lets it through with its message unchanged.
					const auto needed = addresslib::slot_count_for(pairs);
					check_slot_count(needed, most, _input);
					check_dumped_slots(dumped_slots, most, _input);
					// The larger count wins: a dump of 953854 slots whose largest ID is 900000
					// needs 900001 and gets 953854, while a row added for ID 1000000 raises the
					// count to 1000001.
					const auto count = std::max(needed, std::uint64_t{ dumped_slots });
					const auto counts = fmt::format("{} in {}", counted(pairs.size(), "ID"), counted(count, "slot"));
					auto       bytes = naming_memory(_input, fmt::format("the file of its {}", counted(count, "slot")),
							  [&] { return addresslib::encode_slots(pairs, a_encoding.version, a_encoding.label, count); });
					return { std::move(bytes), counts };
				} catch (const std::invalid_argument& e) {
					throw file_error(fmt::format("{}: {}", _input, e.what()));
				}
			}

			std::string                  _input;
			std::string                  _output;
			// An empty optional means that the option was not given, which a preset default could
			// not show: --unit 8 with format 5 is refused although 8 is the default unit.
			std::optional<REL::Version>  _version;
			std::optional<std::uint32_t> _format;
			std::optional<std::string>   _label;
			std::optional<std::uint32_t> _unit;       // format 2
			std::optional<std::uint32_t> _max_slots;  // format 5
		};
	}

	// The callbacks for --version and --label hold the object's this pointer, so it has to stay
	// alive and at one address for as long as they can run. Moving the unique_ptr keeps that
	// address.
	std::unique_ptr<Command> add_encode(CLI::App& a_program)
	{
		return std::make_unique<Encode>(a_program);
	}
}
