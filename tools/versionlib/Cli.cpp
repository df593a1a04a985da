// Command-line parsing, help texts and dispatch, on CLI11. Options may stand anywhere
// after the command, as "--name value" or "--name=value"; "--" ends them. Each command
// binds its own operands and options (Command.h).
#include "Cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "Command.h"
#include "Diff.h"
#include "Dump.h"
#include "Encode.h"
#include "Errors.h"
#include "Info.h"
#include "Lookup.h"
#include "Offset.h"
#include "PluginCommand.h"
#include "VerifyCommand.h"
#include "Where.h"

namespace versionlib
{
	namespace
	{
		constexpr std::string_view program_name = "versionlib";
		constexpr std::string_view program_version = VERSIONLIB_VERSION;

		constexpr std::string_view exit_codes =
			"Exit codes: 0 success, 1 a bad or unreadable file, 2 a usage error; diff: 0 the\n"
			"same pairs, 1 different pairs, 2 trouble; plugin --game: 3 the host refuses the\n"
			"plug-in on that build.\n";

		using Commands = std::vector<std::unique_ptr<Command>>;

		// The program with every command, in the order of its help.
		Commands add_commands(CLI::App& a_app)
		{
			a_app.formatter(help_formatter());
			a_app.set_version_flag("--version", fmt::format("{} {}", program_name, program_version), "Print the program's version and exit");
			// Options are "--name" on Windows too: an operand such as "/data/file.bin" is a path.
			a_app.allow_windows_style_options(false);
			a_app.require_subcommand(1);
			a_app.footer(fmt::format("'{} COMMAND --help' tells more about a command.\n{}", program_name, exit_codes));
			Commands commands;
			for (const auto add : { add_info, add_dump, add_lookup, add_offset, add_where, add_verify, add_encode, add_diff, add_plugin }) {
				commands.push_back(add(a_app));
			}
			return commands;
		}

		// The command that the command line chose, once CLI11 has met its name.
		const Command* chosen(const CLI::App& a_app, const Commands& a_commands)
		{
			const auto subcommands = a_app.get_subcommands();
			if (subcommands.empty()) {
				return nullptr;
			}
			const auto found = std::ranges::find(a_commands, subcommands.front(), [](const auto& a_command) { return &a_command->app(); });
			return found == a_commands.end() ? nullptr : found->get();
		}

		bool names_command(const Commands& a_commands, std::string_view a_name)
		{
			return std::ranges::any_of(a_commands, [&](const auto& a_command) { return a_command->app().get_name() == a_name; });
		}

		// The program's name, then the arguments; "help COMMAND" is "COMMAND --help".
		std::vector<const char*> argument_vector(std::span<const std::string> a_args)
		{
			std::vector<const char*> argv{ program_name.data() };  // a literal's, which ends in a zero
			const auto               spelled_help = !a_args.empty() && a_args[0] == "help";
			for (const auto& arg : a_args.subspan(spelled_help ? 1 : 0)) {
				argv.push_back(arg.c_str());
			}
			if (spelled_help) {
				argv.push_back("--help");
			}
			return argv;
		}

		// A usage error's message, then where help is.
		int report_usage_error(const Command* a_chosen, std::string_view a_message, std::ostream& a_err)
		{
			const auto help = a_chosen ? fmt::format("{} {} --help", program_name, a_chosen->app().get_name()) : fmt::format("{} --help", program_name);
			a_err << fmt::format("{}: {}\nTry '{}'.\n", program_name, a_message, help);
			return exit_usage;
		}

		int report_parse_error(const CLI::App& a_app, const Command* a_chosen, const CLI::ParseError& a_error, std::ostream& a_out, std::ostream& a_err)
		{
			if (a_error.get_exit_code() == exit_ok) {
				a_out << (a_chosen ? a_chosen->app().help(std::string{ program_name }) : a_app.help());
				return exit_ok;
			}
			return report_usage_error(a_chosen, a_error.what(), a_err);
		}

		// The commands name the file and the table when memory runs out for one; what is
		// left still names the file and the command, rather than only "std::bad_alloc".
		int run_naming_memory(const Command& a_command, std::ostream& a_out, std::ostream& a_err)
		{
			try {
				return a_command.run(a_out, a_err);
			} catch (const std::bad_alloc&) {
				throw file_error(fmt::format("{}: not enough memory for {}", a_command.first_file(), a_command.app().get_name()));
			}
		}

		int run_command(CLI::App& a_app, const Commands& a_commands, const std::vector<const char*>& a_argv, std::ostream& a_out, std::ostream& a_err)
		{
			try {
				a_app.parse(static_cast<int>(a_argv.size()), a_argv.data());
			} catch (const CLI::CallForVersion& e) {
				a_out << e.what() << '\n';
				return exit_ok;
			} catch (const CLI::ParseError& e) {
				return report_parse_error(a_app, chosen(a_app, a_commands), e, a_out, a_err);
			}
			return run_naming_memory(*chosen(a_app, a_commands), a_out, a_err);
		}

		int dispatch(std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err)
		{
			CLI::App   app{ "Reads and writes address-library files (formats 2 and 5).", std::string{ program_name } };
			const auto commands = add_commands(app);
			if (a_args.empty()) {
				a_err << app.help();
				return exit_usage;
			}
			if (!a_args[0].starts_with('-') && a_args[0] != "help" && !names_command(commands, a_args[0])) {
				a_err << fmt::format("{}: no command \"{}\"\nTry '{} --help'.\n", program_name, a_args[0], program_name);
				return exit_usage;
			}
			// A command refuses a word as CLI11 reads it, or later; either way its help is named.
			try {
				return run_command(app, commands, argument_vector(a_args), a_out, a_err);
			} catch (const usage_error& e) {
				return report_usage_error(chosen(app, commands), e.what(), a_err);
			} catch (const std::exception& e) {
				a_err << program_name << ": " << e.what() << '\n';
			}
			const auto* const command = chosen(app, commands);
			return command ? command->trouble() : exit_bad_file;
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
