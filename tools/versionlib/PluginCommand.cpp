/*
 * Shows what a plug-in DLL declares to its host and what the host decides about it. Plugin::run
 * reads the file once, takes the record and the notices from the same bytes, and asks the SFSE
 * rules for a decision, on one game build or on each host era. Text goes out as it is made, while
 * a JSON document is filled alongside and printed last, in one piece. A record that cannot be read
 * ends the run with a file_error; damaged notices are carried along as data. The record's texts
 * and the notice lines are escaped for both kinds of output.
 */
#include "PluginCommand.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Errors.h"
#include "Library.h"
#include "Numbers.h"
#include "Output.h"
#include "PeImage.h"
#include "SFSE/HostConventions.h"
#include "SFSE/LoadingRules.h"
#include "SFSE/PluginVersionRecord.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		using SFSE::PluginVersionRecord;
		using address = PluginVersionRecord::address_independence_bits;
		using structure = PluginVersionRecord::structure_independence_bits;

		constexpr std::string_view record_export = PluginVersionRecord::export_name;
		// The byte of a packed version that holds the major number.
		constexpr std::uint32_t    top_byte = 0xFF000000;
		constexpr std::size_t      bit_count = 32;
		// The number of the Windows resource type RT_RCDATA, raw data.
		constexpr std::uint32_t    rt_rcdata = 10;
		// The resource's name in mq_add_plugin's resource script, PluginNotice.rc.in.
		constexpr std::u16string_view notices_resource = u"NOTICES";
		// Real notices are a few licences, tens of kilobytes: a resource far longer is cut
		// here, so that a damaged or hostile DLL neither floods the output nor the memory.
		constexpr std::size_t most_notice_bytes = 128 * 1024;

		// Pairs a flag with its name. The flag must have exactly one bit set: bit_names compares
		// it with one shifted bit at a time, so a mask of two bits would never match.
		struct NamedBit
		{
			std::uint32_t    bit;
			std::string_view name;
		};

		constexpr std::array address_bit_names{
			NamedBit{ address::signatures, "signatures" },
			NamedBit{ address::address_library_format_2, "address_library_format_2" },
			NamedBit{ address::address_library_format_5, "address_library_format_5" },
		};

		constexpr std::array structure_bit_names{
			NamedBit{ structure::no_structures, "no_structures" },
			NamedBit{ structure::initial_layout, "initial_layout" },
			NamedBit{ structure::layout_1_8_86, "layout_1_8_86" },
			NamedBit{ structure::layout_1_14_70, "layout_1_14_70" },
		};

		// Finds the exported record in the DLL's bytes and copies it out. An unreadable DLL and a
		// missing export both end as a file_error that starts with the path, but with different
		// texts, since the second is a valid DLL that the host merely passes over.
		PluginVersionRecord read_record(const std::string& a_path, std::span<const std::byte> a_file)
		{
			std::optional<std::vector<std::byte>> bytes;
			try {
				// The size asked for here must stay the size that the copy below reads from the
				// result.
				bytes = peimage::read_dll_export(a_file, record_export, sizeof(PluginVersionRecord));
			} catch (const peimage::pe_error& e) {
				throw file_error(fmt::format("{}: not a readable 64-bit DLL: {}", a_path, e.what()));
			}
			if (!bytes) {
				throw file_error(fmt::format("{}: no {} export; the host passes it over with \"{}\"", a_path, record_export, SFSE::host_message::no_version_data));
			}
			PluginVersionRecord record;
			// Copied into a real object, as reading the record through a cast pointer would break
			// the aliasing rules. The record must stay trivially copyable for this.
			std::memcpy(&record, bytes->data(), sizeof(record));
			return record;
		}

		// The notices that mq_add_plugin puts in every plug-in, the framework's among them. The
		// host reads only the record: damaged resources are reported, not refused.
		struct Notices
		{
			std::string                text;  // the lines of the first most_notice_bytes
			// The length of the whole resource, not of the text, which is how cut() knows that
			// some is left out. It is 0 for damaged notices, so those never count as cut.
			std::uint64_t              size{ 0 };
			std::optional<std::string> damage;  // why they cannot be read; no text then

			[[nodiscard]] bool cut() const noexcept { return size > most_notice_bytes; }
		};

		// Each line escaped, so that no byte of the file can garble the output.
		std::string notice_lines(std::span<const std::byte> a_bytes)
		{
			std::string_view         text{ reinterpret_cast<const char*>(a_bytes.data()), a_bytes.size() };
			std::vector<std::string> lines;
			while (!text.empty()) {
				// Without a further line feed, find gives npos and the rest of the text is the
				// last line. "a\r\nb" gives "a" and "b", and a line feed at the very end adds no
				// empty line.
				const auto end = std::min(text.find('\n'), text.size());
				auto       line = text.substr(0, end);
				if (line.ends_with('\r')) {
					line.remove_suffix(1);
				}
				lines.push_back(support::escaped(line));
				// The last line may have no line feed to skip, and remove_prefix must not go past
				// the end.
				text.remove_prefix(std::min(end + 1, text.size()));
			}
			return fmt::format("{}", fmt::join(lines, "\n"));
		}

		// Has three outcomes: nothing when the DLL has no such resource, Notices with only the
		// damage set when the resources cannot be read, and otherwise the text with the full size.
		std::optional<Notices> read_notices(std::span<const std::byte> a_file)
		{
			std::optional<std::span<const std::byte>> bytes;
			try {
				bytes = peimage::read_resource(a_file, rt_rcdata, notices_resource);
			} catch (const peimage::pe_error& e) {
				return Notices{ {}, 0, e.what() };
			}
			if (!bytes) {
				return std::nullopt;
			}
			// first() needs a count within the span, hence the minimum. The cut counts bytes and
			// may fall inside a line. A resource of 131073 bytes loses its last byte, and cut() is
			// then true.
			return Notices{ notice_lines(bytes->first(std::min(bytes->size(), most_notice_bytes))), bytes->size(), std::nullopt };
		}

		void print_notices(const Notices& a_notices, std::ostream& a_out)
		{
			if (a_notices.damage) {
				a_out << fmt::format("\nnotices: the DLL's resource NOTICES is damaged, so they cannot be shown: {}\n", *a_notices.damage);
				return;
			}
			a_out << fmt::format("\nnotices, from the DLL's resource NOTICES:\n{}\n", a_notices.text);
			if (a_notices.cut()) {
				a_out << fmt::format("(the notices are cut here, after {} of the resource's {} bytes: real notices are far shorter)\n", most_notice_bytes, a_notices.size);
			}
		}

		json notices_json(const std::optional<Notices>& a_notices)
		{
			// Absent and damaged notices both become null; run adds notices_damaged to the
			// document to tell them apart.
			if (!a_notices || a_notices->damage) {
				return json{};
			}
			return a_notices->text;
		}

		// The host tells game builds apart by their first three parts.
		std::string build_text(const REL::Version& a_version)
		{
			return fmt::format("{}.{}.{}", a_version.major, a_version.minor, a_version.patch);
		}

		std::string game_text(std::uint32_t a_packed)
		{
			return build_text(REL::Version::from_packed(a_packed));
		}

		std::vector<std::string> bit_names(std::uint32_t a_word, std::span<const NamedBit> a_names)
		{
			std::vector<std::string> names;
			// Walks from the lowest bit up, so the names come in the order of the bits, whatever
			// the order of the table. A set bit that the table lacks is kept as its position, such
			// as "bit 7", rather than dropped.
			for (std::size_t i = 0; i < bit_count; ++i) {
				const auto bit = std::uint32_t{ 1 } << i;
				if ((a_word & bit) != 0) {
					const auto named = std::ranges::find(a_names, bit, &NamedBit::bit);
					names.push_back(named == a_names.end() ? fmt::format("bit {}", i) : std::string{ named->name });
				}
			}
			return names;
		}

		std::string describe_bits(std::uint32_t a_word, std::span<const NamedBit> a_names)
		{
			const auto names = bit_names(a_word, a_names);
			return fmt::format("0x{:08X} ({})", a_word, names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", ")));
		}

		std::string describe_plugin_version(std::uint32_t a_word)
		{
			const auto version = REL::Version::from_packed(a_word);
			const auto text = fmt::format("{} (0x{:08X})", version, a_word);
			// A word of 0x01000000 has a major number and returns here; a word of 0x00000005 has
			// none and goes on to the note, which quotes it as 5.
			if ((a_word & top_byte) != 0) {
				return text;
			}
			return fmt::format("{}; with a major version of 0 the host shows the plain number {}, not {}: a version of 1.0.0 or later is shown as one", text, a_word, version);
		}

		// A text field up to its terminator or its end.
		std::string text_of(const char (&a_field)[PluginVersionRecord::text_size])
		{
			// Made with the array's size: built from the pointer alone, the view would run past a
			// field that has no terminator.
			const std::string_view field{ a_field, sizeof(a_field) };
			// When find gives npos, substr takes the whole field.
			return support::escaped(field.substr(0, field.find('\0')));
		}

		// Adds to text_of what a reader of the plain text could not see: that the field is empty,
		// or that it is full to its last byte with no terminator.
		std::string describe_text(const char (&a_field)[PluginVersionRecord::text_size])
		{
			const std::string_view field{ a_field, sizeof(a_field) };
			const auto             end = field.find('\0');
			const auto             text = text_of(a_field);
			if (end == std::string_view::npos) {
				return fmt::format("{} (no terminator within its {} bytes)", text, sizeof(a_field));
			}
			return end == 0 ? "(empty)" : text;
		}

		std::string describe_listed(const PluginVersionRecord& a_record)
		{
			std::vector<std::string> builds;
			for (const auto packed : SFSE::listed_game_versions(a_record)) {
				// game_text shows three parts only, so the packed word stands beside it in full.
				builds.push_back(fmt::format("{} (0x{:08X})", game_text(packed), packed));
			}
			return builds.empty() ? "none" : fmt::format("{}", fmt::join(builds, ", "));
		}

		std::string describe_minimum_host(std::uint32_t a_packed)
		{
			return a_packed == 0 ? "0 (any)" : fmt::format("{} (0x{:08X})", game_text(a_packed), a_packed);
		}

		void print_record(const PluginVersionRecord& a_record, std::ostream& a_out)
		{
			// The longest name, extender_version_required, has 25 characters, so a width of 27
			// keeps at least two spaces before the value. A longer field name needs a wider
			// column.
			const auto line = [&](std::string_view a_field, const std::string& a_value) { a_out << fmt::format("{:<27}{}\n", a_field, a_value); };
			line("data_version", std::to_string(a_record.data_version));
			line("plugin_version", describe_plugin_version(a_record.plugin_version));
			line("name", describe_text(a_record.name));
			line("author", describe_text(a_record.author));
			line("address_independence", describe_bits(a_record.address_independence, address_bit_names));
			line("structure_independence", describe_bits(a_record.structure_independence, structure_bit_names));
			line("compatible_versions", describe_listed(a_record));
			line("extender_version_required", describe_minimum_host(a_record.extender_version_required));
			line("reserved_non_breaking", fmt::format("0x{:08X}", a_record.reserved_non_breaking));
			line("reserved_breaking", fmt::format("0x{:08X}{}", a_record.reserved_breaking, a_record.reserved_breaking ? " (makes the plug-in version-dependent)" : ""));
		}

		json bits_json(std::uint32_t a_word, std::span<const NamedBit> a_names)
		{
			// nlohmann::json makes an object, not an array, of a brace list whose elements are all
			// pairs that start with a string. record_json relies on the same rule.
			return { { "value", a_word }, { "bits", bit_names(a_word, a_names) } };
		}

		json record_json(const PluginVersionRecord& a_record)
		{
			std::vector<std::string> listed;
			for (const auto packed : SFSE::listed_game_versions(a_record)) {
				listed.push_back(game_text(packed));
			}
			// Holds plain values where print_record describes them: the words are numbers, a
			// required extender version of 0 is null, and the texts carry no remark about a
			// missing terminator.
			return {
				{ "data_version", a_record.data_version },
				{ "plugin_version", { { "value", a_record.plugin_version }, { "version", fmt::format("{}", REL::Version::from_packed(a_record.plugin_version)) } } },
				{ "name", text_of(a_record.name) },
				{ "author", text_of(a_record.author) },
				{ "address_independence", bits_json(a_record.address_independence, address_bit_names) },
				{ "structure_independence", bits_json(a_record.structure_independence, structure_bit_names) },
				{ "compatible_versions", listed },
				{ "extender_version_required", a_record.extender_version_required == 0 ? json{} : json(game_text(a_record.extender_version_required)) },
				{ "reserved_non_breaking", a_record.reserved_non_breaking },
				{ "reserved_breaking", a_record.reserved_breaking },
			};
		}

		// The host's message when it refuses the plug-in on the build, its library file there.
		std::optional<std::string_view> refusal(const PluginVersionRecord& a_record, const SFSE::HostEra& a_era, const REL::Version& a_game)
		{
			// No value means that the host loads the plug-in; decision and run both depend on that
			// reading.
			return SFSE::host_refusal(a_record, a_era, { a_game, true, std::nullopt });
		}

		// The host's decision for one build, with a game folder that holds the library file,
		// and what it further depends on beyond the record.
		std::string decision(const PluginVersionRecord& a_record, const SFSE::HostEra& a_era, const REL::Version& a_game, std::string_view a_library)
		{
			if (const auto refused = refusal(a_record, a_era, a_game)) {
				return std::string{ *refused };
			}
			std::string text = "loads";
			// The refusal was asked with the library file taken as present, so a need for that
			// file has to be stated here as a condition. The conditions add up: a record with both
			// reads "loads, given ..., given ...".
			if (SFSE::uses_address_library(a_record)) {
				text += fmt::format(", given {} in {} (without it: {})", a_library, SFSE::plugins_folder, SFSE::host_message::address_library_missing);
			}
			if (a_record.extender_version_required != 0) {
				text += fmt::format(", given a script extender of {} or later (an older one: {})", game_text(a_record.extender_version_required), SFSE::host_message::newer_extender_required);
			}
			return text;
		}

		// An era's builds are told apart only by the record's list of game versions.
		std::string era_decision(const PluginVersionRecord& a_record, const SFSE::HostEra& a_era)
		{
			std::vector<REL::Version> listed;
			for (const auto packed : SFSE::listed_game_versions(a_record)) {
				// Compared by address, so a_era must be the very element that host_era_for points
				// to; a copy of it would match no build.
				if (SFSE::host_era_for(REL::Version::from_packed(packed)) == &a_era) {
					listed.push_back(REL::Version::from_packed(packed));
				}
			}
			// The answer for builds that the record does not list comes from a copy with its list
			// cleared. Otherwise the era's first build, which stands for them all below, could
			// itself be on the list and give the wrong answer.
			auto unlisted_record = a_record;
			std::ranges::fill(unlisted_record.compatible_versions, 0u);
			const auto running_build_library = SFSE::required_address_library_pattern() + " of the running build";
			const auto unlisted = decision(unlisted_record, a_era, a_era.first_game, running_build_library);
			if (listed.empty()) {
				return unlisted;
			}
			// The first listed build speaks for the others listed in this era, as being on the
			// list is all that sets them apart.
			const auto on_listed = decision(a_record, a_era, listed.front(), running_build_library);
			// When the list makes no difference to the decision, one answer covers the whole era
			// and the builds are not named.
			if (on_listed == unlisted) {
				return unlisted;
			}
			std::vector<std::string> builds;
			std::ranges::transform(listed, std::back_inserter(builds), build_text);
			return fmt::format("on {}: {}; on its other builds: {}", fmt::join(builds, ", "), on_listed, unlisted);
		}

		// The host compares game builds packed into one word, which cuts a part too large
		// for its bits: such a build would be judged as another one.
		void require_packable(const REL::Version& a_game, std::string_view a_text)
		{
			// Packing the largest parts and unpacking them again shows how much of each survives,
			// so the limits follow pack_version without being repeated here. A part with 8 bits
			// would come back as 255, and 256 would then be refused. The fourth part is not
			// checked.
			const auto largest = REL::Version::from_packed(SFSE::pack_version({ 0xFFFF, 0xFFFF, 0xFFFF, 0 }));
			const struct
			{
				std::string_view name;
				std::uint16_t    given;
				std::uint16_t    most;
			} parts[] = { { "major", a_game.major, largest.major }, { "minor", a_game.minor, largest.minor }, { "patch", a_game.patch, largest.patch } };
			for (const auto& part : parts) {
				if (part.given > part.most) {
					throw usage_error(fmt::format("--game {}: the host packs a {} number of at most {}, not {}", support::escaped(a_text), part.name, part.most, part.given));
				}
			}
		}

		REL::Version game_option(std::string_view a_text)
		{
			auto version = parse_version(fmt::format("{}.0", a_text));
			if (!version) {
				version = parse_version(a_text);
			}
			if (!version) {
				throw usage_error(fmt::format("--game takes a game build A.B.C, not \"{}\"", support::escaped(a_text)));
			}
			require_packable(version.value(), a_text);
			// run dereferences the era of this build without a test, so a build that has none must
			// be refused here.
			if (!SFSE::host_era_for(version.value())) {
				throw usage_error(fmt::format("--game {}: no host release serves a game build before {}", support::escaped(a_text), build_text(SFSE::host_eras().front().first_game)));
			}
			return version.value();
		}

		class Plugin final : public Command
		{
		public:
			explicit Plugin(CLI::App& a_program) :
				Command(a_program, "plugin", "a plug-in DLL's record and whether the host loads it",
					"Every field of the record that a plug-in DLL exports as SFSEPlugin_Version, the\n"
					"bits by name, then whether the script extender loads the plug-in, with the\n"
					"host's message when it does not: on the game build that --game names, or else\n"
					"for each range of game builds that one kind of host release serves. The DLL is\n"
					"read from its bytes, so this works on Linux too. Last come the notices of its\n"
					"resource NOTICES, the first 131072 bytes of them: a longer resource is cut, and\n"
					"one that is damaged is reported as such, the record still shown.\n"
					"plugin needs at most twice the DLL's size in memory.\n"
					"Exit codes: 0 the record was read and, with --game, the host loads the plug-in\n"
					"on that build; 3 the host refuses it there; 1 the file is not a 64-bit DLL,\n"
					"exports no record or is cut short; 2 a usage error.\n")
			{
				operand("DLL", "a plug-in DLL", _dll);
				// Throws usage_error for a bad build, so _game is only ever set to one that packs
				// whole and has an era. The lambda captures this, so the command must not move.
				option("--game", "A.B.C", "the game build to decide for", [this](const std::string& a_word) { _game = game_option(a_word); });
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override;

			[[nodiscard]] const std::string& first_file() const noexcept override { return _dll; }

		private:
			std::string                 _dll;
			std::optional<REL::Version> _game;
			bool                        _json{ false };
		};
	}

	int Plugin::run(std::ostream& a_out, std::ostream&) const
	{
		const auto& game = _game;
		const auto  file = read_file(_dll);
		// Comes before any output, so a DLL without a readable record leaves a_out untouched.
		const auto  record = read_record(_dll, file);
		const auto  notices = read_notices(file);
		const auto  as_json = _json;
		// Filled in both modes, though printed only for --json, so that text and JSON come from
		// the same values.
		json        document{ { "file", _dll }, { "record", record_json(record) }, { "notices", notices_json(notices) } };
		// These two fields exist only when they apply; their absence means whole notices or none
		// at all.
		if (notices && notices->damage) {
			document["notices_damaged"] = *notices->damage;
		}
		if (notices && notices->cut()) {
			document["notices_cut"] = { { "shown_bytes", most_notice_bytes }, { "size", notices->size } };
		}
		if (!as_json) {
			print_record(record, a_out);
			a_out << '\n';
		}
		auto code = exit_ok;
		if (game) {
			// Not null: game_option has refused the builds that no era serves.
			const auto era = SFSE::host_era_for(*game);
			const auto text = decision(record, *era, *game, SFSE::required_address_library_file(*game));
			// The decision is only text, so the exit code comes from asking for the refusal
			// itself, with the same record, era and build.
			code = refusal(record, *era, *game) ? exit_refused : exit_ok;
			document["game"] = { { "build", build_text(*game) }, { "host_for_game_builds", era->games }, { "loads", code == exit_ok }, { "decision", text } };
			if (!as_json) {
				a_out << fmt::format("game build {} (host for game builds {}): {}\n", build_text(*game), era->games, text);
			}
		} else {
			// Without --game the code stays exit_ok even if every era refuses the plug-in: the
			// decisions are reported, not judged.
			document["hosts"] = json::array();
			for (const auto& era : SFSE::host_eras()) {
				const auto text = era_decision(record, era);
				document["hosts"].push_back({ { "host_for_game_builds", era.games }, { "decision", text } });
				if (!as_json) {
					a_out << fmt::format("host for game builds {}: {}\n", era.games, text);
				}
			}
		}
		if (notices && !as_json) {
			print_notices(*notices, a_out);
		}
		// The document is complete only now, after the decisions, and nothing else has gone to
		// a_out in this mode, so the output is a single JSON value.
		if (as_json) {
			print_json(a_out, document);
		}
		return code;
	}

	std::unique_ptr<Command> add_plugin(CLI::App& a_program)
	{
		return std::make_unique<Plugin>(a_program);
	}
}
