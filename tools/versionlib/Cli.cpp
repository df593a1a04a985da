// Command-line parsing, help texts and dispatch. Options may stand anywhere after the
// command, as "--name value" or "--name=value"; "--" ends them.
#include "Cli.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <new>

#include "Commands.h"
#include "Errors.h"
#include "PluginCommand.h"

namespace versionlib
{
	namespace
	{
		constexpr std::size_t any_count = std::numeric_limits<std::size_t>::max();

		struct Command
		{
			std::string_view                name;
			std::string_view                synopsis;
			std::string_view                description;
			std::array<std::string_view, 5> options;  // those that take a value
			std::size_t                     least_operands;
			std::size_t                     most_operands;
			int (*run)(const Arguments&, std::ostream&, std::ostream&);
		};

		constexpr std::array commands{
			Command{ "info", "info FILE",
				"What the file's header says and what its table holds. Format 2: game version,\n"
				"label, offset unit, entry count, size, the range of the IDs, the largest\n"
				"offset, IDs that more than one entry has, and whether the entries come in ID\n"
				"order. Format 5: game version, label, slots, the IDs present (slots that do not\n"
				"hold 0), the largest ID and offset, size.\n",
				{}, 1, 1, info },
			Command{ "dump", "dump FILE [--sort file|id|offset] [--format csv|tsv]",
				"Every ID and its offset, one pair a line after an \"id,offset\" header; IDs in\n"
				"decimal, offsets in hexadecimal. In file order unless --sort says otherwise;\n"
				"format 5 holds its IDs in order and leaves out the slots that hold 0. encode\n"
				"reads what dump writes.\n",
				{ "--sort", "--format" }, 1, 1, dump },
			Command{ "lookup", "lookup FILE ID...",
				"The offset of each ID, as \"ID OFFSET\". IDs are decimal, or hexadecimal after\n"
				"0x. An ID that no entry has is reported on standard error, and the exit code\n"
				"is then 1.\n",
				{}, 2, any_count, lookup },
			Command{ "offset", "offset FILE OFFSET...",
				"The reverse of lookup: the ID at each offset, as \"OFFSET ID\". Offsets are\n"
				"hexadecimal, with or without 0x. An offset that no entry has is reported on\n"
				"standard error, and the exit code is then 1.\n",
				{}, 2, any_count, offset },
			Command{ "verify", "verify FILE [--exe GAME.EXE]",
				"Decodes the whole file and reports every problem on standard output with its\n"
				"entry (format 5: slot) and byte position, then a summary line. Errors are what\n"
				"makes the plug-in refuse the file or find wrong addresses; warnings are what it\n"
				"reads differently from what the file seems to say. Format 2 must not repeat an\n"
				"ID, format 5 must not repeat an offset and its slot 0 must hold 0. With --exe,\n"
				"the file's version must be the executable's ProductVersion and every offset\n"
				"must lie inside its image. The exit code is 1 when there is an error.\n",
				{ "--exe" }, 1, 1, verify },
			Command{ "encode", "encode INPUT OUT --version A.B.C.D [--format 2|5] [--label TEXT] [--unit N] [--max-slots N]",
				"Writes the pairs of INPUT, CSV or TSV as dump writes them, to OUT. Format 2,\n"
				"the default, keeps their order and gives each its smallest operands; the\n"
				"offset unit defaults to 8. Format 5 puts each offset in the slot of its ID:\n"
				"IDs from 1, offsets other than 0 that fit 32 bits, a label of at most 63 bytes,\n"
				"and at most --max-slots slots (16777216, 64 MiB, unless given), so that a\n"
				"mistyped ID is refused before gigabytes are allocated. The label defaults to\n"
				"none. IDs must not repeat. OUT is written beside itself under a temporary name\n"
				"and replaced only by a whole file, so that a bad line, a failed write or an\n"
				"interruption leaves it as it was; it must not be INPUT. A symbolic link OUT has\n"
				"its target replaced; the new file keeps the old one's permissions, its owner\n"
				"where the system allows, and on Windows its attributes. A read-only OUT is\n"
				"refused. A hard link OUT becomes a file of its own: its other names keep the\n"
				"old content, since a whole-file replace cannot keep them. Interrupted (Ctrl+C,\n"
				"SIGTERM, SIGHUP; on Windows also Ctrl+Break or closing the console), encode\n"
				"removes its temporary file and ends with the status of an interrupted program.\n",
				{ "--version", "--format", "--label", "--unit", "--max-slots" }, 2, 2, encode },
			Command{ "diff", "diff OLD NEW",
				"The IDs that NEW adds (\"added ID OFFSET\"), removes (\"removed ID OFFSET\")\n"
				"and moves (\"moved ID OLD-OFFSET NEW-OFFSET\"), in ID order. Both files must\n"
				"be of one format: the IDs of formats 2 and 5 are different numberings.\n",
				{}, 2, 2, diff },
			Command{ "plugin", "plugin DLL [--game A.B.C]",
				"Every field of the record that a plug-in DLL exports as SFSEPlugin_Version, the\n"
				"bits by name, then whether the script extender loads the plug-in, with the\n"
				"host's message when it does not: on the game build that --game names, or else\n"
				"for each range of game builds that one kind of host release serves. The DLL is\n"
				"read from its bytes, so this works on Linux too. The exit code is 1 when the\n"
				"file is not a 64-bit DLL, exports no record or is cut short.\n",
				{ "--game" }, 1, 1, plugin },
		};

		constexpr std::string_view help_option = "--help";

		void print_program_help(std::ostream& a_out)
		{
			a_out << "usage: versionlib COMMAND ARGUMENTS...\n\n"
					 "Reads and writes address-library files (formats 2 and 5).\n\ncommands:\n";
			for (const auto& command : commands) {
				a_out << "  " << command.synopsis << '\n';
			}
			a_out << "\n'versionlib COMMAND --help' tells more about a command.\n"
					 "Exit codes: 0 success, 1 a bad or unreadable file, 2 a usage error.\n";
		}

		void print_command_help(const Command& a_command, std::ostream& a_out)
		{
			a_out << "usage: versionlib " << a_command.synopsis << "\n\n"
				  << a_command.description;
		}

		const Command* find_command(std::string_view a_name)
		{
			const auto found = std::ranges::find(commands, a_name, &Command::name);
			return found == commands.end() ? nullptr : &*found;
		}

		bool takes_value(const Command& a_command, std::string_view a_option)
		{
			return std::ranges::find(a_command.options, a_option) != a_command.options.end();
		}

		struct Parsed
		{
			Arguments arguments;
			bool      help{ false };
		};

		void add_option(const Command& a_command, std::span<const std::string> a_args, std::size_t& a_at, Parsed& a_parsed)
		{
			const std::string_view text = a_args[a_at];
			if (text == help_option || text == "-h") {
				a_parsed.help = true;
				return;
			}
			const auto equals = text.find('=');
			const auto name = text.substr(0, equals);
			if (!takes_value(a_command, name)) {
				throw usage_error(fmt::format("{} has no option {}", a_command.name, name));
			}
			std::string value;
			if (equals != std::string_view::npos) {
				value = text.substr(equals + 1);
			} else if (a_at + 1 < a_args.size()) {
				value = a_args[++a_at];
			} else {
				throw usage_error(fmt::format("{} needs a value", name));
			}
			if (!a_parsed.arguments.options.emplace(name, std::move(value)).second) {
				throw usage_error(fmt::format("{} is given twice", name));
			}
		}

		Parsed parse(const Command& a_command, std::span<const std::string> a_args)
		{
			Parsed parsed;
			bool   options_end = false;
			for (std::size_t at = 0; at < a_args.size(); ++at) {
				const std::string_view text = a_args[at];
				if (!options_end && text == "--") {
					options_end = true;
				} else if (!options_end && text.size() > 1 && text.starts_with('-')) {
					add_option(a_command, a_args, at, parsed);
				} else {
					parsed.arguments.operands.emplace_back(text);
				}
			}
			return parsed;
		}

		void check_operands(const Command& a_command, const Arguments& a_arguments)
		{
			const auto count = a_arguments.operands.size();
			if (count < a_command.least_operands || count > a_command.most_operands) {
				throw usage_error(fmt::format("usage: versionlib {}", a_command.synopsis));
			}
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

		int run_command(const Command& a_command, std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err)
		{
			try {
				const auto parsed = parse(a_command, a_args);
				if (parsed.help) {
					print_command_help(a_command, a_out);
					return exit_ok;
				}
				check_operands(a_command, parsed.arguments);
				return run_naming_memory(a_command, parsed.arguments, a_out, a_err);
			} catch (const usage_error& e) {
				a_err << "versionlib: " << e.what() << "\nTry 'versionlib " << a_command.name << " --help'.\n";
				return exit_usage;
			}
		}

		int dispatch(std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err)
		{
			if (a_args.empty()) {
				print_program_help(a_err);
				return exit_usage;
			}
			const std::string_view first = a_args[0];
			if (first == help_option || first == "-h" || first == "help") {
				const auto command = a_args.size() > 1 ? find_command(a_args[1]) : nullptr;
				command ? print_command_help(*command, a_out) : print_program_help(a_out);
				return exit_ok;
			}
			const auto command = find_command(first);
			if (!command) {
				a_err << "versionlib: no command \"" << first << "\"\nTry 'versionlib --help'.\n";
				return exit_usage;
			}
			try {
				return run_command(*command, a_args.subspan(1), a_out, a_err);
			} catch (const file_error& e) {
				a_err << "versionlib: " << e.what() << '\n';
			} catch (const std::exception& e) {
				a_err << "versionlib: " << e.what() << '\n';
			}
			return exit_bad_file;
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
