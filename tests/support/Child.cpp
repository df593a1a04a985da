#include "Child.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "MessageBoxHook.h"
#include "support/Fatal.h"
#include "support/UniqueHandle.h"

namespace test
{
	namespace
	{
		constexpr std::string_view child_flag = "--child=";
		constexpr int              scenario_returned = 0;
		constexpr int              scenario_unknown = 99;

		// Wine, rarely and on a crowded machine, fails to start a program: it may end at once,
		// or never come to run the program's own code. A child says that it started by
		// setting an event that its parent names in its environment, so that one that timed
		// out without setting it is told from one that hung in the code under test; only the
		// former is started again.
		constexpr std::wstring_view start_signal_variable = L"MQ_CHILD_STARTED";
		constexpr int               start_attempts = 2;

		class StartSignal
		{
		public:
			StartSignal() :
				_name(L"Local\\mq-child-started-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++created)),
				_event(::CreateEventW(nullptr, TRUE, FALSE, _name.c_str()))
			{}

			const std::wstring& name() const { return _name; }

			bool is_set() const { return _event.valid() && ::WaitForSingleObject(_event.get(), 0) == WAIT_OBJECT_0; }

			// In the child: sets its parent's event, and takes the name out of the environment
			// of whatever the child starts.
			static void set_from_environment()
			{
				const std::wstring variable{ start_signal_variable };
				wchar_t            name[MAX_PATH];
				const auto         length = ::GetEnvironmentVariableW(variable.c_str(), name, MAX_PATH);
				if (length == 0 || length >= MAX_PATH) {
					return;
				}
				const support::UniqueHandle event{ ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name) };
				if (event.valid()) {
					::SetEvent(event.get());
				}
				::SetEnvironmentVariableW(variable.c_str(), nullptr);
			}

		private:
			static inline std::atomic<unsigned> created{ 0 };

			std::wstring          _name;
			support::UniqueHandle _event;
		};

		void report(const std::string& a_text)
		{
			std::fprintf(stderr, "%s\n", a_text.c_str());
			std::fflush(stderr);
		}

		std::map<std::string, ChildScenario, std::less<>>& scenarios()
		{
			static std::map<std::string, ChildScenario, std::less<>> registry;
			return registry;
		}
	}

	bool register_child_scenario(const char* a_name, ChildScenario a_scenario)
	{
		return scenarios().emplace(a_name, a_scenario).second;
	}

	ChildResult run_child(std::string_view a_scenario, const standin::ProcessOptions& a_options, const std::filesystem::path& a_program)
	{
		const std::string  scenario{ a_scenario };
		const std::wstring argument = std::wstring{ L"--child=" } + std::wstring(scenario.begin(), scenario.end());
		const StartSignal  started;
		auto               options = a_options;
		options.environment.push_back(std::wstring{ start_signal_variable } + L"=" + started.name());

		for (int attempt = 1;; ++attempt) {
			auto       process = standin::run_process(a_program, { argument }, options);
			const auto never_started = process.timed_out && !started.is_set();
			if (never_started && attempt < start_attempts) {
				report("the child scenario " + scenario + " did not start within its time limit and was ended; it is started once more");
				continue;
			}
			if (process.timed_out) {
				// Said at once: a test whose children time out can run past its runner's own limit.
				report("the child scenario " + scenario + (never_started ? " did not start" : " did not end") + " within its time limit and was ended; what it wrote:\n" + process.output);
			}
			ChildResult result{ process.exit_code, std::move(process.output), std::move(process.debug_output), {}, process.timed_out };
			result.boxes = standin::take_message_boxes(result.output);
			return result;
		}
	}

	void run_child_scenario(std::string_view a_name)
	{
		StartSignal::set_from_environment();
		const auto found = scenarios().find(a_name);
		if (found == scenarios().end()) {
			std::fprintf(stderr, "unknown child scenario: %.*s\n", static_cast<int>(a_name.size()), a_name.data());
			std::fflush(stderr);
			std::_Exit(scenario_unknown);
		}
		standin::intercept_message_box(nullptr);
		// A scenario stands in for a plug-in that the host or the game calls into: what the
		// framework refuses becomes the fatal report there.
		support::fail_on_exception(found->second);
		std::fflush(stdout);
		std::fflush(stderr);
		std::_Exit(scenario_returned);
	}

	std::string_view child_scenario_argument(int a_argc, char** a_argv)
	{
		for (int i = 1; i < a_argc; ++i) {
			const std::string_view argument{ a_argv[i] };
			if (argument.starts_with(child_flag)) {
				return argument.substr(child_flag.size());
			}
		}
		return {};
	}
}
