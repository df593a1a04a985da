#include "Command.h"

#include <fmt/format.h>

#include <limits>

#include "Numbers.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		constexpr std::size_t any_count = CLI::detail::expected_max_vector_size;

		// An operand or option whose words CLI11 hands to a_take, as they were given, once
		// the whole command line is read. It takes the words after it as CLI11 takes them for
		// a list, so that more than it takes are refused by its name ("--sort: At Most 1
		// required but received 2") rather than as stray operands.
		CLI::Option* add_taking(CLI::App& a_app, std::string_view a_name, std::string_view a_help, std::function<void(const std::vector<std::string>&)> a_take)
		{
			const auto callback = [take = std::move(a_take)](const CLI::results_t& a_words) {
				take(a_words);
				return true;
			};
			return a_app.add_option(std::string{ a_name }, callback, std::string{ a_help })->allow_extra_args();
		}

		// The name of the operand that takes the words no other operand takes; no help shows it.
		constexpr std::string_view unexpected_name = "UNEXPECTED";

		// CLI11's help, but for the operands that it hides only from the list of operands:
		// the usage line leaves them out too.
		class HelpFormatter final : public CLI::Formatter
		{
		public:
			std::string make_usage(const CLI::App* a_app, std::string a_name) const override
			{
				auto usage = fmt::format("{}: {}", get_label("Usage"), a_name);
				if (!a_app->get_options([](const CLI::Option* a_option) { return a_option->nonpositional(); }).empty()) {
					usage += fmt::format(" [{}]", get_label("OPTIONS"));
				}
				for (const auto* operand : a_app->get_options([](const CLI::Option* a_option) { return a_option->get_positional() && !a_option->get_group().empty(); })) {
					usage += " " + make_option_usage(operand);
				}
				if (!a_app->get_subcommands({}).empty()) {
					usage += " " + get_label("SUBCOMMAND");
				}
				return usage + "\n";
			}
		};
	}

	std::shared_ptr<CLI::FormatterBase> help_formatter()
	{
		return std::make_shared<HelpFormatter>();
	}

	Command::Command(CLI::App& a_program, std::string_view a_name, std::string_view a_summary, std::string_view a_details) :
		_app(a_program.add_subcommand(std::string{ a_name }, std::string{ a_summary }))
	{
		_app->footer(std::string{ a_details });
		// CLI11 answers --help after the words' callbacks: asked after a word that is refused,
		// help would give way to the refusal. It is answered where it stands.
		_app->get_help_ptr()->trigger_on_parse()->each([](const std::string&) { throw CLI::CallForHelp(); });
	}

	void Command::operand(std::string_view a_name, std::string_view a_help, std::string& a_word)
	{
		_app->add_option(std::string{ a_name }, a_word, std::string{ a_help })->required()->type_name("");
		move_unexpected_last();
	}

	void Command::operands(std::string_view a_name, std::string_view a_help, std::size_t a_least, std::vector<std::string>& a_words)
	{
		_app->add_option(std::string{ a_name }, a_words, std::string{ a_help })
			->expected(static_cast<int>(a_least), static_cast<int>(any_count))
			->required(a_least > 0)
			->type_name("");
		move_unexpected_last();
	}

	void Command::operands(std::string_view a_name, std::string_view a_help, std::size_t a_least, Take a_take)
	{
		add_taking(*_app, a_name, a_help, std::move(a_take))->expected(static_cast<int>(a_least), static_cast<int>(any_count))->required(a_least > 0)->type_name("");
		move_unexpected_last();
	}

	void Command::option(std::string_view a_name, std::string_view a_value, std::string_view a_help, TakeOne a_take)
	{
		add_taking(*_app, a_name, a_help, [take = std::move(a_take)](const std::vector<std::string>& a_words) { take(a_words.front()); })->type_name(std::string{ a_value });
	}

	void Command::list_option(std::string_view a_name, std::string_view a_value, std::string_view a_help, Take a_take)
	{
		add_taking(*_app, a_name, a_help, std::move(a_take))->expected(0, static_cast<int>(any_count))->type_name(std::string{ a_value });
	}

	void Command::flag(std::string_view a_name, std::string_view a_help, bool& a_given)
	{
		_app->add_flag(std::string{ a_name }, a_given, std::string{ a_help });
	}

	void Command::json_flag(bool& a_given)
	{
		flag("--json", "one JSON document on standard output in place of the text", a_given);
	}

	void Command::number_option(std::string_view a_name, std::string_view a_value, std::string_view a_help, std::optional<std::uint32_t>& a_number)
	{
		option(a_name, a_value, a_help, [&a_number, name = std::string{ a_name }](const std::string& a_word) {
			constexpr auto most = std::numeric_limits<std::uint32_t>::max();
			const auto     number = parse_decimal(a_word, most);
			if (!number) {
				throw usage_error(fmt::format("{} takes a number of 0 to {}, not \"{}\"", name, most, support::escaped(a_word)));
			}
			a_number = static_cast<std::uint32_t>(number.value());
		});
	}

	// CLI11 ends a command at "--" once each of its operands has its least count of words,
	// and the program then refuses the words after it: "where FILE -- ADDRESS" would fail.
	// An operand that no word ever fills keeps "--" inside the command; the words that reach
	// it are those that no other operand takes, refused as CLI11 refuses them.
	void Command::move_unexpected_last()
	{
		if (_unexpected) {
			_app->remove_option(_unexpected);
		}
		// ExtrasError lists its words from the last; they are named in the order given.
		const auto refuse = [](const CLI::results_t& a_words) -> bool { throw CLI::ExtrasError({ a_words.rbegin(), a_words.rend() }); };
		_unexpected = _app->add_option(std::string{ unexpected_name }, refuse)->expected(1)->allow_extra_args()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group("");
	}

	void Command::throw_not_a_choice(std::string_view a_name, std::span<const std::string_view> a_names, std::string_view a_word)
	{
		throw usage_error(fmt::format("{} takes {}, not \"{}\"", a_name, fmt::join(a_names, " or "), support::escaped(a_word)));
	}

	std::vector<std::uint64_t> parse_each(std::span<const std::string> a_words, std::string_view a_what, Parsed<std::uint64_t> (*a_parse)(std::string_view))
	{
		std::vector<std::uint64_t> values;
		for (const auto& word : a_words) {
			const auto value = a_parse(word);
			if (!value) {
				throw usage_error(fmt::format("\"{}\" is not {}", support::escaped(word), a_what));
			}
			values.push_back(value.value());
		}
		return values;
	}
}
