/*
 * Implements the verify command: it runs the decoder of Verify.h over each file named on the
 * command line and prints the resulting verdict as text lines or as one JSON document. The
 * constructor ties the command-line options to the members, so parsing has to come before run(),
 * which only reads them. run() reads the optional executable once, then for each file loads the
 * bytes, gets a verdict and hands it to the text or the JSON output. Both outputs take their
 * totals from Verdict::count, so problems that were counted but not kept still weigh in the
 * result.
 */
#include "VerifyCommand.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library.h"
#include "Output.h"
#include "PeImage.h"
#include "Text.h"
#include "Verify.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		// Gathers what verify compares a file with. An image that cannot be parsed, has no
		// ProductVersion or has one that is no version ends in a file_error naming the path, so a
		// GameImage that is returned always has its version set.
		GameImage read_game(const std::string& a_path)
		{
			peimage::PeFacts facts;
			try {
				facts = peimage::read_pe_facts(read_file(a_path));
			} catch (const peimage::pe_error& e) {
				throw file_error(fmt::format("{}: not a readable PE image: {}", a_path, e.what()));
			}
			if (!facts.product_version) {
				throw file_error(fmt::format("{}: no ProductVersion in its version resource", a_path));
			}
			const std::wstring text(facts.product_version->begin(), facts.product_version->end());
			// std::logic_error is the base of std::invalid_argument and std::out_of_range, so text
			// that is no number and a number too large to hold end in the same message.
			try {
				return { a_path, REL::parse_product_version(text), facts.size_of_image };
			} catch (const std::logic_error&) {
				const std::string narrow(text.begin(), text.end());
				throw file_error(fmt::format("{}: its ProductVersion \"{}\" is not a version", a_path, support::escaped(narrow)));
			}
		}

		// The tests go from least to most known: without a position there is no byte to name, and
		// a position without an entry belongs to no single entry or slot. A problem at byte 40 of
		// entry 3 gives "entry 3, byte 40", in format 5 "slot 3, byte 40", and without an entry
		// "byte 40".
		std::string where(const Problem& a_problem, std::uint32_t a_format)
		{
			if (!a_problem.position) {
				return "header";
			}
			if (a_problem.entry) {
				return fmt::format("{} {}, byte {}", a_format == REL::database::format_5 ? "slot" : "entry", *a_problem.entry, *a_problem.position);
			}
			return fmt::format("byte {}", *a_problem.position);
		}

		// Everything but error reads as "warning", so a severity added to the enum needs its own
		// case here.
		std::string_view level_text(Problem::severity a_level)
		{
			return a_level == Problem::severity::error ? "error" : "warning";
		}

		json problem_json(const Problem& a_problem, std::uint32_t a_format)
		{
			// An unknown entry or position is written as null rather than left out, so that every
			// problem of one file has the same keys.
			return { { "level", level_text(a_problem.level) }, { a_format == REL::database::format_5 ? "slot" : "entry", a_problem.entry ? json(*a_problem.entry) : json{} },
				{ "position", a_problem.position ? json(*a_problem.position) : json{} }, { "text", a_problem.text } };
		}

		// A verdict's fields before its problems.
		json verdict_head(const std::string& a_path, const Verdict& a_verdict, const std::optional<GameImage>& a_game)
		{
			const auto errors = a_verdict.count(Problem::severity::error);
			const auto warnings = a_verdict.count(Problem::severity::warning);
			// A warning alone makes "ok" false, although it leaves the exit code alone: 0 errors
			// and 2 warnings give "ok" false and exit_ok.
			json       verdict{ { "file", a_path }, { "format", a_verdict.format }, { "ok", errors + warnings == 0 }, { "errors", errors }, { "warnings", warnings }, { a_verdict.format == REL::database::format_5 ? "slots_read" : "entries_decoded", a_verdict.entries_decoded },
                { "ids", a_verdict.ids } };
			if (a_game) {
				verdict["executable"] = { { "path", a_game->path }, { "version", fmt::format("{}", a_game->version) }, { "size_of_image", a_game->size_of_image } };
			}
			return verdict;
		}

		json omitted_json(const Verdict& a_verdict)
		{
			// Starts as an empty array, so that a verdict with nothing omitted gives [] and not
			// null.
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
			const auto head = verdict_head(a_path, a_verdict, a_game);
			auto       verdict = a_files.object_element();
			for (const auto& [key, value] : head.items()) {
				verdict.field(key, value);
			}
			auto problems = verdict.array_field("problems");
			a_verdict.for_each_problem([&](const Problem& a_problem) { problems.element(problem_json(a_problem, a_verdict.format)); });
			// The array has to be closed before the next field of the object that holds it is
			// written.
			problems.finish();
			verdict.field("omitted", omitted_json(a_verdict));
			verdict.finish();
		}

		std::string summary(const std::string& a_path, const Verdict& a_verdict, const std::optional<GameImage>& a_game)
		{
			const auto errors = a_verdict.count(Problem::severity::error);
			const auto warnings = a_verdict.count(Problem::severity::warning);
			const auto slots = a_verdict.format == REL::database::format_5;
			if (errors + warnings != 0) {
				const auto read = slots ? counted(a_verdict.entries_decoded, "slot") + " read" : counted(a_verdict.entries_decoded, "entry") + " decoded";
				return fmt::format("{}: {}, {}, {}", a_path, counted(errors, "error"), counted(warnings, "warning"), read);
			}
			// A slot of format 5 can be empty, so the IDs and the slots are two numbers there; in
			// the other format each decoded entry is an ID and one number is enough.
			const auto held = slots ? fmt::format("{} in {}", counted(a_verdict.ids, "ID"), counted(a_verdict.entries_decoded, "slot")) : counted(a_verdict.entries_decoded, "entry");
			if (a_game) {
				return fmt::format("{}: ok, {}, version {} as {}, every offset inside its image", a_path, held, a_game->version, a_game->path);
			}
			return fmt::format("{}: ok, {}", a_path, held);
		}

		class VerifyCommand final : public Command
		{
		public:
			explicit VerifyCommand(CLI::App& a_program) :
				Command(a_program, "verify", "decodes the whole file and reports every problem",
					"Reports each problem on standard output with its entry (format 5: slot) and\n"
					"byte position, then a summary line. Errors are what makes the plug-in refuse\n"
					"the file or find wrong addresses; warnings are what it reads differently from\n"
					"what the file seems to say. Format 2 must not repeat an ID, format 5 must not\n"
					"repeat an offset and its slot 0 must hold 0. With --exe, the file's version\n"
					"must be the executable's ProductVersion and every offset must lie inside its\n"
					"image. Of each kind of problem that can repeat for every entry (an ID again, an\n"
					"offset again, an offset outside the image) --max-errors are shown, then a line\n"
					"\"... and K more of this kind\". A problem after which nothing more can be known\n"
					"(a scaled offset under an offset unit of 0) is shown once, with the number of\n"
					"entries it covers. The exit code is 1 when there is an error in any of the\n"
					"files, however many are shown. verify needs at most 20 times a file's size in\n"
					"memory (5 for format 5), whatever --max-errors says.\n")
			{
				operands("FILE", "address-library files", 1, _files);
				option("--exe", "GAME.EXE", "the game executable the files are for", [this](const std::string& a_path) { _exe = a_path; });
				number_option("--max-errors", "N", "the problems shown of each repeating kind (default 10)", _max_errors);
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override
			{
				// Read before the loop, so an unusable executable stops the command before any
				// file is verified.
				const auto game = _exe ? std::optional{ read_game(*_exe) } : std::nullopt;
				// Tests whether the option was given, not its value: --max-errors 0 keeps no
				// problem of a repeating kind and leaves them to the omitted counts.
				const auto most = _max_errors ? std::size_t{ *_max_errors } : kept_per_kind;
				auto       document = JsonWriter::array(a_out);
				const auto code = for_each_file(_files, a_err, [&](const std::string& a_path) {
					// Must stay declared before the verdict and live as long: the verdict reads
					// these bytes again when for_each_problem makes the texts.
					const auto file = read_library_bytes(a_path);
					const auto verdict = naming_memory(a_path, "the entries verify checks", [&] { return verify(file.bytes, file.file_size, game, most); });
					const auto code = verdict.count(Problem::severity::error) != 0 ? exit_bad_file : exit_ok;
					if (_json) {
						write_verdict(document, a_path, verdict, game);
						// Leaves before the text output, which would otherwise land inside the
						// JSON document.
						return code;
					}
					verdict.for_each_problem([&](const Problem& a_problem) {
						a_out << fmt::format("{}: {}: {}: {}\n", a_path, where(a_problem, verdict.format), level_text(a_problem.level), a_problem.text);
					});
					for (const auto& omitted : verdict.omitted) {
						a_out << fmt::format("{}: {}: ... and {} more of this kind ({})\n", a_path, level_text(omitted.level), omitted.count, omitted.kind);
					}
					a_out << summary(a_path, verdict, game) << '\n';
					return code;
				});
				// Closed only after the last file, because each file's object is an element of
				// this one array, even when a single file is given.
				if (_json) {
					document.finish();
					a_out << '\n';
				}
				return code;
			}

			// front() needs a non-empty list, which holds once parsing has enforced the minimum of
			// one FILE set in the constructor.
			[[nodiscard]] const std::string& first_file() const noexcept override { return _files.front(); }

		private:
			std::vector<std::string>     _files;
			std::optional<std::string>   _exe;
			std::optional<std::uint32_t> _max_errors;  // kept_per_kind unless given
			bool                         _json{ false };
		};
	}

	std::unique_ptr<Command> add_verify(CLI::App& a_program)
	{
		return std::make_unique<VerifyCommand>(a_program);
	}
}
