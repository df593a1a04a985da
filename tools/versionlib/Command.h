#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "Parsed.h"

namespace versionlib
{
	// One command of the program: a subcommand of CLI11's app whose operands and options are
	// bound to the command's own typed values, filled as CLI11 reads the command line, and
	// what the command does with them. A word that an operand or option does not take ends
	// the parse with a usage_error that names it.
	class Command
	{
	public:
		Command(const Command&) = delete;
		Command& operator=(const Command&) = delete;
		virtual ~Command() = default;

		[[nodiscard]] const CLI::App& app() const noexcept { return *_app; }

		// Writes its data on a_out and returns the exit code; throws file_error and
		// usage_error for the caller to report.
		virtual int run(std::ostream& a_out, std::ostream& a_err) const = 0;

		// The file that a message of memory run out names: the first one given.
		[[nodiscard]] virtual const std::string& first_file() const noexcept = 0;

		// The exit code of a failure other than a usage error.
		[[nodiscard]] virtual int trouble() const noexcept { return exit_bad_file; }

	protected:
		// a_summary is the command's line in the program's help; a_details follow its
		// options in its own.
		Command(CLI::App& a_program, std::string_view a_name, std::string_view a_summary, std::string_view a_details);

		// What an operand's or option's words go to once they are read; it throws a
		// usage_error for one that it does not take.
		using Take = std::function<void(const std::vector<std::string>&)>;
		using TakeOne = std::function<void(const std::string&)>;

		// The operands, in the order of the command line: one word, or at least a_least
		// of any number.
		void operand(std::string_view a_name, std::string_view a_help, std::string& a_word);
		void operands(std::string_view a_name, std::string_view a_help, std::size_t a_least, std::vector<std::string>& a_words);
		void operands(std::string_view a_name, std::string_view a_help, std::size_t a_least, Take a_take);

		// An option of one value; one of any number of values, none included; a flag.
		void option(std::string_view a_name, std::string_view a_value, std::string_view a_help, TakeOne a_take);
		void list_option(std::string_view a_name, std::string_view a_value, std::string_view a_help, Take a_take);
		void flag(std::string_view a_name, std::string_view a_help, bool& a_given);

		// --json, which the commands that have it describe alike.
		void json_flag(bool& a_given);

		// An option of a number of 0 to the largest 32-bit one.
		void number_option(std::string_view a_name, std::string_view a_value, std::string_view a_help, std::optional<std::uint32_t>& a_number);

		// An option of one of a_choices' names, which sets a_target (a Value or an optional
		// one) to the value of that name.
		template <class Target, class Choices>
		void choice_option(std::string_view a_name, std::string_view a_value, std::string_view a_help, Target& a_target, const Choices& a_choices)
		{
			option(a_name, a_value, a_help, [&a_target, a_choices, name = std::string{ a_name }](const std::string& a_word) {
				const auto found = std::ranges::find_if(a_choices, [&](const auto& a_choice) { return a_choice.first == a_word; });
				if (found == std::ranges::end(a_choices)) {
					std::vector<std::string_view> names;
					std::ranges::transform(a_choices, std::back_inserter(names), [](const auto& a_choice) { return std::string_view{ a_choice.first }; });
					throw_not_a_choice(name, names, a_word);
				}
				a_target = found->second;
			});
		}

	private:
		[[noreturn]] static void throw_not_a_choice(std::string_view a_name, std::span<const std::string_view> a_names, std::string_view a_word);

		// Keeps the operand that refuses the words no other operand takes after the others.
		void move_unexpected_last();

		CLI::App*    _app;
		CLI::Option* _unexpected{ nullptr };
	};

	// The help of the program and its commands; set on the program before its commands are added.
	[[nodiscard]] std::shared_ptr<CLI::FormatterBase> help_formatter();

	// Each word through a_parse. Throws usage_error "\"WORD\" is not a_what" for the first
	// that it refuses.
	[[nodiscard]] std::vector<std::uint64_t> parse_each(std::span<const std::string> a_words, std::string_view a_what, Parsed<std::uint64_t> (*a_parse)(std::string_view));
}
