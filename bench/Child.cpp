/*
 * Starts the running executable again as a child process and returns what it prints to standard
 * output, as text or as the number at its start. The child inherits the write end of a pipe, while
 * the parent reads the other end until it closes and only then waits for the exit code. A failed
 * setup or start, or a nonzero exit code, ends the whole program with a message.
 */
#include "Child.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench
{
	namespace
	{
		class Handle
		{
		public:
			Handle() noexcept = default;
			explicit Handle(HANDLE a_handle) noexcept :
				_handle(a_handle)
			{}
			// A copy would close the same handle a second time.
			Handle(const Handle&) = delete;
			Handle& operator=(const Handle&) = delete;
			~Handle() { close(); }

			void close() noexcept
			{
				if (_handle) {
					::CloseHandle(_handle);
					_handle = nullptr;
				}
			}

			[[nodiscard]] HANDLE get() const noexcept { return _handle; }
			// Overwrites the handle without closing it, so call this only while it is empty.
			HANDLE*              out() noexcept { return &_handle; }

		private:
			HANDLE _handle{ nullptr };
		};

		std::wstring own_path()
		{
			std::wstring path(MAX_PATH, L'\0');
			path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
			return path;
		}

		[[noreturn]] void give_up(const char* a_what, const std::wstring& a_arguments)
		{
			std::fprintf(stderr, "benchmark child \"%ls\": %s\n", a_arguments.c_str(), a_what);
			std::exit(EXIT_FAILURE);
		}

		std::string read_all(HANDLE a_pipe)
		{
			std::string           text;
			std::array<char, 256> chunk{};
			DWORD                 count = 0;
			// ReadFile fails once the last write end is closed and the pipe is empty, which is the
			// normal way out.
			while (::ReadFile(a_pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) && count > 0) {
				text.append(chunk.data(), count);
			}
			return text;
		}
	}

	std::string run_self(const std::wstring& a_arguments)
	{
		SECURITY_ATTRIBUTES inheritable{ sizeof(inheritable), nullptr, TRUE };
		Handle              read_end;
		Handle              write_end;
		// Both ends are created inheritable; the read end is then withdrawn, so that only the
		// write end reaches the child.
		if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 0) || !::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
			give_up("no pipe", a_arguments);
		}

		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = write_end.get();
		startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);

		// CreateProcessW may modify this buffer, so it must be writable. The quotes keep a path
		// with spaces in one piece.
		auto                command_line = L"\"" + own_path() + L"\" " + a_arguments;
		PROCESS_INFORMATION process{};
		if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
			give_up("cannot start", a_arguments);
		}
		const Handle process_handle{ process.hProcess };
		const Handle thread_handle{ process.hThread };
		// While the parent still held this end, read_all would wait forever for the pipe to close.
		write_end.close();

		// Read before waiting: a child that fills the pipe blocks until someone empties it.
		auto text = read_all(read_end.get());
		::WaitForSingleObject(process_handle.get(), INFINITE);
		DWORD exit_code = 0;
		if (!::GetExitCodeProcess(process_handle.get(), &exit_code) || exit_code != 0) {
			give_up("failed", a_arguments);
		}
		return text;
	}

	double run_self_for_number(const std::wstring& a_arguments)
	{
		const auto text = run_self(a_arguments);
		char*      end = nullptr;
		const auto value = std::strtod(text.c_str(), &end);
		// strtod leaves end at the start when it converts nothing; "12.5 ms" gives 12.5 and the
		// rest is ignored.
		if (end == text.c_str()) {
			give_up("printed no number", a_arguments);
		}
		return value;
	}
}
