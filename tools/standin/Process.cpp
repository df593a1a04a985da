#include "Process.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cwctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/OwnImage.h"
#include "support/UniqueHandle.h"

namespace standin
{
	namespace
	{
		// As the runtime splits a command line: backslashes are doubled where a quote follows
		// them, the closing one too, and a quote is escaped.
		std::wstring quote(const std::wstring& a_argument)
		{
			std::wstring quoted = L"\"";
			std::size_t  backslashes = 0;
			for (const auto c : a_argument) {
				if (c == L'\\') {
					++backslashes;
				} else {
					quoted.append(c == L'"' ? backslashes + 1 : 0, L'\\');
					backslashes = 0;
				}
				quoted += c;
			}
			quoted.append(backslashes, L'\\');
			return quoted + L"\"";
		}

		std::wstring upper(std::wstring a_text)
		{
			std::ranges::transform(a_text, a_text.begin(), [](wchar_t a_char) { return static_cast<wchar_t>(std::towupper(a_char)); });
			return a_text;
		}

		// The parent's environment with the given entries added or replaced.
		std::wstring environment_block(const std::vector<std::wstring>& a_extra)
		{
			std::map<std::wstring, std::wstring> entries;
			const auto                           add = [&](const std::wstring& a_entry) {
                const auto equals = a_entry.find(L'=', 1);
                if (equals != std::wstring::npos) {
                    entries[upper(a_entry.substr(0, equals))] = a_entry;
                }
			};

			const auto strings = ::GetEnvironmentStringsW();
			for (auto p = strings; *p; p += std::wcslen(p) + 1) {
				add(p);
			}
			::FreeEnvironmentStringsW(strings);
			std::ranges::for_each(a_extra, add);

			std::wstring block;
			for (const auto& [name, entry] : entries) {
				block += entry;
				block += L'\0';
			}
			return block + L'\0';
		}

		std::string read_debug_string(HANDLE a_process, const OUTPUT_DEBUG_STRING_INFO& a_info)
		{
			std::string text(a_info.nDebugStringLength, '\0');
			SIZE_T      read = 0;
			::ReadProcessMemory(a_process, a_info.lpDebugStringData, text.data(), text.size(), &read);
			text.resize(std::min<std::size_t>(read, text.find('\0')));
			return text;
		}

		// A minimal debugger: collects the debug strings and lets every exception go to the
		// program's own handling, until the program ends.
		void debug_until_exit(HANDLE a_process, ProcessResult& a_result)
		{
			for (;;) {
				DEBUG_EVENT event{};
				if (!::WaitForDebugEvent(&event, INFINITE)) {
					return;
				}
				DWORD status = DBG_CONTINUE;
				switch (event.dwDebugEventCode) {
				case CREATE_PROCESS_DEBUG_EVENT:
					// The debugger is handed the file's handle; it needs none.
					support::UniqueHandle{ event.u.CreateProcessInfo.hFile };
					break;
				case LOAD_DLL_DEBUG_EVENT:
					support::UniqueHandle{ event.u.LoadDll.hFile };
					break;
				case OUTPUT_DEBUG_STRING_EVENT:
					a_result.debug_output += read_debug_string(a_process, event.u.DebugString);
					break;
				case EXCEPTION_DEBUG_EVENT:
					if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
						status = DBG_EXCEPTION_NOT_HANDLED;
					}
					break;
				default:
					break;
				}
				::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
				if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
					return;
				}
			}
		}

		[[noreturn]] void throw_last_error(const char* a_call)
		{
			throw std::runtime_error(std::string{ a_call } + " failed with error " + std::to_string(::GetLastError()));
		}

		// Under Wine a process start has been seen to fail, rarely and on a crowded machine.
		// A start is tried a few times before it is given up, and each failed attempt is
		// reported with its error code.
		constexpr int   start_attempts = 3;
		constexpr DWORD start_retry_pause_ms = 100;

		template <class Start>
		bool start_with_retries(const Start& a_start)
		{
			for (int attempt = 1;; ++attempt) {
				if (a_start()) {
					return true;
				}
				if (attempt == start_attempts) {
					return false;  // the last error stays for the caller's report
				}
				std::fprintf(stderr, "process start failed with error %lu; trying again\n", ::GetLastError());
				::Sleep(start_retry_pause_ms);
			}
		}

		// The program and every process it starts, and theirs, are one job: ending the job
		// ends them all, and so does closing its handle.
		support::UniqueHandle make_job()
		{
			support::UniqueHandle job{ ::CreateJobObjectW(nullptr, nullptr) };
			if (!job.valid()) {
				throw_last_error("CreateJobObjectW");
			}
			JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
			limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
			if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
				throw_last_error("SetInformationJobObject");
			}
			return job;
		}

		DWORD milliseconds_until(std::chrono::steady_clock::time_point a_deadline)
		{
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(a_deadline - std::chrono::steady_clock::now());
			return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
		}

		// How long ended processes are given to be gone and to close their ends of the pipe.
		constexpr std::chrono::seconds end_grace{ 10 };

		// The program's output, read by a thread of its own beside the wait. The thread and the
		// waiter share what it read, so that a waiter can give up on a pipe that something
		// outside the job still holds, and leave the thread behind, without waiting for ever.
		// Past the bytes it keeps, it counts what it reads.
		class OutputReader
		{
		public:
			explicit OutputReader(support::UniqueHandle a_pipe, std::size_t a_kept = std::string::npos) :
				_state(std::make_shared<State>())
			{
				_state->kept = a_kept;
				std::thread{ [state = _state, pipe = std::move(a_pipe)] { read_all(pipe.get(), *state); } }.detach();
			}

			// Whether the output ended (every holder of the pipe closed it) by a_deadline.
			bool ended_by(std::chrono::steady_clock::time_point a_deadline)
			{
				std::unique_lock lock{ _state->mutex };
				return _state->ended_signal.wait_until(lock, a_deadline, [&] { return _state->ended; });
			}

			// What was read so far, and how much of it was not kept.
			std::string text()
			{
				const std::scoped_lock lock{ _state->mutex };
				return _state->text;
			}

			std::size_t cut()
			{
				const std::scoped_lock lock{ _state->mutex };
				return _state->cut;
			}

		private:
			struct State
			{
				std::mutex              mutex;
				std::condition_variable ended_signal;
				std::string             text;
				std::size_t             kept{ 0 };
				std::size_t             cut{ 0 };
				bool                    ended{ false };
			};

			static void read_all(HANDLE a_pipe, State& a_state)
			{
				char  buffer[4096];
				DWORD read = 0;
				while (::ReadFile(a_pipe, buffer, sizeof(buffer), &read, nullptr) && read != 0) {
					const std::scoped_lock lock{ a_state.mutex };
					const auto             kept = std::min<std::size_t>(read, a_state.kept - a_state.text.size());
					a_state.text.append(buffer, kept);
					a_state.cut += read - kept;
				}
				const std::scoped_lock lock{ a_state.mutex };
				a_state.ended = true;
				a_state.ended_signal.notify_all();
			}

			std::shared_ptr<State> _state;
		};
	}

	namespace
	{
		struct Pipe
		{
			support::UniqueHandle read_end;
			support::UniqueHandle write_end;
		};

		// A pipe whose write end a child inherits.
		Pipe make_pipe()
		{
			SECURITY_ATTRIBUTES inheritable{ sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
			HANDLE              read_end = nullptr;
			HANDLE              write_end = nullptr;
			if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
				throw_last_error("CreatePipe");
			}
			Pipe pipe{ support::UniqueHandle{ read_end }, support::UniqueHandle{ write_end } };
			::SetHandleInformation(pipe.read_end.get(), HANDLE_FLAG_INHERIT, 0);
			return pipe;
		}
	}

	std::filesystem::path own_program()
	{
		return support::module_file_path(nullptr);
	}

	ProcessResult run_process(const std::filesystem::path& a_program, const std::vector<std::wstring>& a_arguments, const ProcessOptions& a_options)
	{
		auto [read_end, write_end] = make_pipe();
		const bool error_apart = a_options.error_kept > 0;
		auto [error_read_end, error_write_end] = error_apart ? make_pipe() : Pipe{};

		std::wstring command_line = quote(a_program.wstring());
		for (const auto& argument : a_arguments) {
			command_line += L' ' + quote(argument);
		}
		auto environment = environment_block(a_options.environment);

		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = write_end.get();
		startup.hStdError = error_apart ? error_write_end.get() : write_end.get();

		PROCESS_INFORMATION info{};
		const auto          directory = a_options.working_directory.wstring();
		// Started suspended, so that it starts nothing before it is in the job.
		const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (a_options.debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
		const auto  start = [&] {
            return ::CreateProcessW(a_program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
						environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &info) != 0;
		};
		const auto job = make_job();
		if (!start_with_retries(start)) {
			throw_last_error("CreateProcessW");
		}
		const support::UniqueHandle process{ info.hProcess };
		const support::UniqueHandle thread{ info.hThread };
		write_end.reset();
		error_write_end.reset();
		if (!::AssignProcessToJobObject(job.get(), process.get())) {
			::TerminateProcess(process.get(), timed_out_exit_code);
			throw_last_error("AssignProcessToJobObject");
		}
		::ResumeThread(thread.get());

		ProcessResult result;
		// Output is read beside the wait, so that a program that hangs, or a process it
		// started that holds its output, is ended at the time limit instead of holding its
		// caller (and the files it has open) until a runner gives up.
		const auto                  deadline = std::chrono::steady_clock::now() + a_options.time_limit;
		OutputReader                output{ std::move(read_end) };
		std::optional<OutputReader> error;
		if (error_apart) {
			error.emplace(std::move(error_read_end), a_options.error_kept);
		}
		const auto ended_by = [&](std::chrono::steady_clock::time_point a_deadline) { return output.ended_by(a_deadline) && (!error || error->ended_by(a_deadline)); };
		if (a_options.debugged) {
			// The debugger must be the thread that started the program.
			debug_until_exit(process.get(), result);
		}
		const bool in_time = ended_by(deadline) && ::WaitForSingleObject(process.get(), milliseconds_until(deadline)) == WAIT_OBJECT_0;
		if (!in_time) {
			::TerminateJobObject(job.get(), timed_out_exit_code);
			const auto given_up = std::chrono::steady_clock::now() + end_grace;
			::WaitForSingleObject(process.get(), milliseconds_until(given_up));
			ended_by(given_up);
			result.timed_out = true;
		}
		result.output = output.text();
		if (error) {
			result.error = error->text();
			result.error_cut = error->cut();
		}
		::GetExitCodeProcess(process.get(), &result.exit_code);
		return result;
	}
}
