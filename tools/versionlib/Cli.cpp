// Command-line parsing, help texts and dispatch, on CLI11. Options may stand anywhere
// after the command, as "--name value" or "--name=value"; "--" ends them.
#include "Cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <list>
#include <new>

#include "Commands.h"
#include "Diff.h"
#include "Errors.h"
#include "PluginCommand.h"
#include "Where.h"

namespace versionlib
{
	namespace
	{
		constexpr std::string_view program_name = "versionlib";
		constexpr std::string_view program_version = VERSIONLIB_VERSION;
		constexpr std::size_t      any_count = CLI::detail::expected_max_vector_size;

		struct Operand
		{
			std::string_view name;
			std::string_view help;
			std::size_t      least{ 1 };
			std::size_t      most{ 1 };
		};

		struct Option
		{
			enum class kind
			{
				value,  // exactly one value
				flag,   // no value
				list,   // any number of values, none included
			};

			std::string_view name;
			std::string_view value;  // the value's name in the help
			std::string_view help;
			kind             takes{ kind::value };
		};

		struct Command
		{
			std::string_view       name;
			std::string_view       summary;  // in the program's list of commands
			std::string_view       details;  // after the command's options in its help
			std::array<Operand, 2> operands;
			std::array<Option, 5>  options;
			int (*run)(const Arguments&, std::ostream&, std::ostream&);
			int trouble{ exit_bad_file };  // the exit code of a failure other than a usage error
		};

		constexpr Option json_option{ "--json", "", "one JSON document on standard output in place of the text", Option::kind::flag };

		constexpr std::array commands{
			Command{ "info", "what the file's header says and what its table holds",
				"Format 2: game version, label, offset unit, entry count, size, the range of the\n"
				"IDs, the largest offset, IDs that more than one entry has, and whether the\n"
				"entries come in ID order. Format 5: game version, label, slots, the IDs present\n"
				"(slots that do not hold 0), the largest ID and offset, size.\n",
				{ Operand{ "FILE", "address-library files", 1, any_count } }, { json_option }, info },
			Command{ "dump", "every ID and its offset, as CSV or TSV",
				"A comment line with the file's format, version, label and (format 2) offset\n"
				"unit, \"# versionlib: format 2, version 1.14.74.0, offset unit 8, label\n"
				"\"Starfield.exe\"\", or (format 5) slot count in its place, \"slots 953854\";\n"
				"then one pair a line after an \"id,offset\" header, IDs in decimal, offsets in\n"
				"hexadecimal. In file order unless --sort says otherwise; format 5 holds its IDs\n"
				"in order and leaves out the slots that hold 0, which the slot count keeps at\n"
				"the end. encode reads what dump writes, the comment line included.\n",
				{ Operand{ "FILE", "an address-library file" } },
				{ Option{ "--sort", "ORDER", "file, id or offset (default file)" }, Option{ "--format", "FORMAT", "csv or tsv (default csv)" } }, dump },
			Command{ "lookup", "the offset of each ID",
				"Prints \"ID OFFSET\". IDs are decimal, or hexadecimal after 0x. An ID that no\n"
				"entry has is reported on standard error, and the exit code is then 1. Several\n"
				"files may come before the IDs (the first operand after FILE that reads as an ID\n"
				"starts them; write ./123 for a file named 123); each line then starts with its\n"
				"file's path.\n",
				{ Operand{ "FILE", "address-library files" }, Operand{ "ID", "more files, then the IDs to look up", 1, any_count } }, { json_option }, lookup },
			Command{ "offset", "the ID at each offset",
				"The reverse of lookup: prints \"OFFSET ID\". Offsets are hexadecimal, with or\n"
				"without 0x. An offset that no entry has is reported on standard error, and the\n"
				"exit code is then 1.\n",
				{ Operand{ "FILE", "an address-library file" }, Operand{ "OFFSET", "offsets to look up", 1, any_count } }, {}, offset },
			Command{ "where", "the ID that an address of a crash log lies in",
				"For each address, the ID whose offset is the greatest at or below it, and how\n"
				"far above that offset the address lies: \"ADDRESS = ID N + 0xDISTANCE\". An\n"
				"address is a hexadecimal offset, with or without 0x, or a crash log's\n"
				"MODULE+OFFSET of any module name, again with or without 0x. A plain number at\n"
				"or above the game executable's image base 0x140000000, as a debugger shows it,\n"
				"is an absolute address: it is answered for its offset from that base, and the\n"
				"answer says so. An address below every ID, or past the largest offset, is\n"
				"answered with no ID: the answer says how far past. Without addresses on the\n"
				"command line, or for \"-\" among them, they are read from\n"
				"standard input, one a line, so that a crash log's call stack can be piped in:\n"
				"each line's first MODULE+OFFSET, or the whole line as an offset. A line without\n"
				"an address, or of more than 65536 bytes, is reported on standard error, and\n"
				"the exit code is then 1. Bytes outside printable ASCII are echoed as \\xNN.\n"
				"where needs at most 18 times the file's size in memory, however many addresses\n"
				"it reads.\n",
				{ Operand{ "FILE", "an address-library file" }, Operand{ "ADDRESS", "offsets, MODULE+OFFSET or - for standard input", 0, any_count } },
				{ json_option }, where },
			Command{ "verify", "decodes the whole file and reports every problem",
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
				"memory (5 for format 5), whatever --max-errors says.\n",
				{ Operand{ "FILE", "address-library files", 1, any_count } },
				{ Option{ "--exe", "GAME.EXE", "the game executable the files are for" },
					Option{ "--max-errors", "N", "the problems shown of each repeating kind (default 10)" }, json_option },
				verify },
			Command{ "encode", "writes an address-library file from a table of pairs",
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
				"(nohup) stays ignored.\n",
				{ Operand{ "INPUT", "a CSV or TSV table of IDs and offsets" }, Operand{ "OUT", "the file to write" } },
				{ Option{ "--version", "A.B.C.D", "the game version (required but in a dump)" }, Option{ "--format", "2|5", "the file format (default 2)" },
					Option{ "--label", "TEXT", "the header's label" }, Option{ "--unit", "N", "format 2: the offset unit (default 8)" },
					Option{ "--max-slots", "N", "format 5: the most slots written (default 16777216)" } },
				encode },
			Command{ "diff", "the IDs that one file adds, removes and moves against another",
				"Prints \"added ID OFFSET\", \"removed ID OFFSET\" and \"moved ID OLD-OFFSET\n"
				"NEW-OFFSET\", in ID order. With --ids, only those IDs, in the order given, each\n"
				"also when it is the same (\"same ID OFFSET\") or in neither file (\"absent ID\");\n"
				"--ids without IDs reads them from standard input, one a line of at most 4096\n"
				"bytes. --summary prints the counts only. Both files must be of one format: the\n"
				"IDs of formats 2 and 5 are different numberings. diff needs at most 18 times\n"
				"the two files' sizes in memory.\n"
				"Exit codes, as diff(1): 0 the files hold the same pairs (with --ids: for those\n"
				"IDs), 1 they differ, 2 trouble.\n",
				{ Operand{ "OLD", "an address-library file" }, Operand{ "NEW", "an address-library file" } },
				{ Option{ "--ids", "ID...", "only these IDs (none given: from standard input)", Option::kind::list },
					Option{ "--summary", "", "the counts only", Option::kind::flag }, json_option },
				diff, exit_trouble },
			Command{ "plugin", "a plug-in DLL's record and whether the host loads it",
				"Every field of the record that a plug-in DLL exports as SFSEPlugin_Version, the\n"
				"bits by name, then whether the script extender loads the plug-in, with the\n"
				"host's message when it does not: on the game build that --game names, or else\n"
				"for each range of game builds that one kind of host release serves. The DLL is\n"
				"read from its bytes, so this works on Linux too.\n"
				"Exit codes: 0 the record was read and, with --game, the host loads the plug-in\n"
				"on that build; 3 the host refuses it there; 1 the file is not a 64-bit DLL,\n"
				"exports no record or is cut short; 2 a usage error.\n",
				{ Operand{ "DLL", "a plug-in DLL" } },
				{ Option{ "--game", "A.B.C", "the game build to decide for" }, json_option }, plugin },
		};

		constexpr std::string_view exit_codes =
			"Exit codes: 0 success, 1 a bad or unreadable file, 2 a usage error; diff: 0 the\n"
			"same pairs, 1 different pairs, 2 trouble; plugin --game: 3 the host refuses the\n"
			"plug-in on that build.\n";

		// One operand's words; CLI11 gives a single operand only its own word when it is
		// bound to a string.
		struct OperandValues
		{
			bool                     single{ true };
			std::string              one;
			std::vector<std::string> many;
			CLI::Option*             option{ nullptr };
		};

		// One option's values; a flag has none.
		struct OptionValues
		{
			const Option*            declared{ nullptr };
			std::vector<std::string> values;
			CLI::Option*             option{ nullptr };
		};

		// What the command line gave one command, bound to CLI11's options while it parses.
		struct Given
		{
			const Command*           command{ nullptr };
			CLI::App*                app{ nullptr };
			std::list<OperandValues> operands;
			std::list<OptionValues>  options;
		};

		void add_operand(Given& a_given, const Operand& a_operand)
		{
			auto&             values = a_given.operands.emplace_back(OperandValues{ a_operand.most == 1, {}, {}, nullptr });
			const std::string name{ a_operand.name };
			const std::string help{ a_operand.help };
			values.option = values.single ? a_given.app->add_option(name, values.one, help) : a_given.app->add_option(name, values.many, help)->expected(static_cast<int>(a_operand.least), static_cast<int>(a_operand.most));
			values.option->required(a_operand.least > 0)->type_name("");
		}

		void add_option(Given& a_given, const Option& a_option)
		{
			auto&             given = a_given.options.emplace_back(OptionValues{ &a_option, {}, nullptr });
			const std::string name{ a_option.name };
			const std::string help{ a_option.help };
			if (a_option.takes == Option::kind::flag) {
				given.option = a_given.app->add_flag(name)->description(help);
				return;
			}
			given.option = a_given.app->add_option(name, given.values, help)->type_name(std::string{ a_option.value });
			a_option.takes == Option::kind::list ? given.option->expected(0, any_count) : given.option->expected(1);
		}

		// The program with every command; a_given holds one entry for each.
		CLI::App& build(CLI::App& a_app, std::list<Given>& a_given)
		{
			a_app.set_version_flag("--version", fmt::format("{} {}", program_name, program_version), "Print the program's version and exit");
			// Options are "--name" on Windows too: an operand such as "/data/file.bin" is a path.
			a_app.allow_windows_style_options(false);
			a_app.require_subcommand(1);
			a_app.footer(fmt::format("'{} COMMAND --help' tells more about a command.\n{}", program_name, exit_codes));
			for (const auto& command : commands) {
				auto& given = a_given.emplace_back();
				given.command = &command;
				given.app = a_app.add_subcommand(std::string{ command.name }, std::string{ command.summary });
				given.app->footer(std::string{ command.details });
				for (const auto& operand : command.operands) {
					if (!operand.name.empty()) {
						add_operand(given, operand);
					}
				}
				for (const auto& option : command.options) {
					if (!option.name.empty()) {
						add_option(given, option);
					}
				}
			}
			return a_app;
		}

		Arguments arguments_of(const Given& a_given)
		{
			Arguments arguments;
			for (const auto& operand : a_given.operands) {
				if (!operand.single) {
					arguments.operands.insert(arguments.operands.end(), operand.many.begin(), operand.many.end());
				} else if (operand.option->count() > 0) {
					arguments.operands.push_back(operand.one);
				}
			}
			for (const auto& given : a_given.options) {
				if (given.option->count() > 0) {
					auto& kept = arguments.options[std::string{ given.declared->name }] = given.values;
					// CLI11 gives a list without values one empty value.
					if (given.declared->takes == Option::kind::list) {
						std::erase(kept, "");
					}
				}
			}
			return arguments;
		}

		const Command* find_command(std::string_view a_name)
		{
			const auto found = std::ranges::find(commands, a_name, &Command::name);
			return found == commands.end() ? nullptr : &*found;
		}

		std::string command_help(const CLI::App& a_command)
		{
			return a_command.help(std::string{ program_name });
		}

		// "help COMMAND" is "COMMAND --help".
		std::vector<std::string> spelled_out(std::span<const std::string> a_args)
		{
			std::vector<std::string> args;
			if (!a_args.empty() && a_args[0] == "help") {
				args.insert(args.end(), a_args.begin() + 1, a_args.end());
				args.emplace_back("--help");
			} else {
				args.insert(args.end(), a_args.begin(), a_args.end());
			}
			return args;
		}

		int report_parse_error(const CLI::App& a_app, const CLI::ParseError& a_error, std::ostream& a_out, std::ostream& a_err)
		{
			const auto chosen = a_app.get_subcommands();
			if (a_error.get_exit_code() == exit_ok) {
				a_out << (chosen.empty() ? a_app.help() : command_help(*chosen.front()));
				return exit_ok;
			}
			const auto help = chosen.empty() ? fmt::format("{} --help", program_name) : fmt::format("{} {} --help", program_name, chosen.front()->get_name());
			a_err << program_name << ": " << a_error.what() << "\nTry '" << help << "'.\n";
			return exit_usage;
		}

		// The commands name the file and the table when memory runs out for one; what is
		// left still names the file and the command, rather than only "std::bad_alloc".
		int run_naming_memory(const Command& a_command, const Arguments& a_arguments, std::ostream& a_out, std::ostream& a_err)
		{
			try {
				return a_command.run(a_arguments, a_out, a_err);
			} catch (const std::bad_alloc&) {
				throw file_error(fmt::format("{}: not enough memory for {}", a_arguments.operands.front(), a_command.name));
			}
		}

		int dispatch(std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err)
		{
			CLI::App         app{ "Reads and writes address-library files (formats 2 and 5).", std::string{ program_name } };
			std::list<Given> given;
			build(app, given);
			if (a_args.empty()) {
				a_err << app.help();
				return exit_usage;
			}
			if (!a_args[0].starts_with('-') && a_args[0] != "help" && !find_command(a_args[0])) {
				a_err << fmt::format("{}: no command \"{}\"\nTry '{} --help'.\n", program_name, a_args[0], program_name);
				return exit_usage;
			}
			// CLI11 takes the arguments last first.
			auto args = spelled_out(a_args);
			std::ranges::reverse(args);
			try {
				app.parse(args);
			} catch (const CLI::CallForVersion& e) {
				a_out << e.what() << '\n';
				return exit_ok;
			} catch (const CLI::ParseError& e) {
				return report_parse_error(app, e, a_out, a_err);
			}
			const auto chosen = std::ranges::find_if(given, [](const Given& a_one) { return a_one.app->parsed(); });
			const auto arguments = arguments_of(*chosen);
			try {
				return run_naming_memory(*chosen->command, arguments, a_out, a_err);
			} catch (const usage_error& e) {
				a_err << fmt::format("{}: {}\nTry '{} {} --help'.\n", program_name, e.what(), program_name, chosen->command->name);
				return exit_usage;
			} catch (const std::exception& e) {
				a_err << program_name << ": " << e.what() << '\n';
			}
			return chosen->command->trouble;
		}
	}

	int run(std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err)
	{
		const auto code = dispatch(a_args, a_out, a_err);
		// Output cut short must not pass for the whole of it: a cut dump encodes back into
		// a library that lacks IDs.
		if (!a_out.flush()) {
			a_err << "versionlib: standard output: write error\n";
			return exit_bad_file;
		}
		return code;
	}
}
