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
			while (::ReadFile(a_pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) && count > 0) {
				text.append(chunk.data(), count);
			}
			return text;
		}
	}

	std::string run_self(const std::wstring& a_arguments)
	{
		SECURITY_ATTRIBUTES inheritable{ sizeof(inheritable), nullptr, TRUE };
		Handle              readEnd;
		Handle              writeEnd;
		if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) || !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
			give_up("no pipe", a_arguments);
		}

		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = writeEnd.get();
		startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);

		auto                commandLine = L"\"" + own_path() + L"\" " + a_arguments;
		PROCESS_INFORMATION process{};
		if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
			give_up("cannot start", a_arguments);
		}
		const Handle processHandle{ process.hProcess };
		const Handle threadHandle{ process.hThread };
		writeEnd.close();

		auto text = read_all(readEnd.get());
		::WaitForSingleObject(processHandle.get(), INFINITE);
		DWORD exitCode = 0;
		if (!::GetExitCodeProcess(processHandle.get(), &exitCode) || exitCode != 0) {
			give_up("failed", a_arguments);
		}
		return text;
	}

	double run_self_for_number(const std::wstring& a_arguments)
	{
		const auto text = run_self(a_arguments);
		char*      end = nullptr;
		const auto value = std::strtod(text.c_str(), &end);
		if (end == text.c_str()) {
			give_up("printed no number", a_arguments);
		}
		return value;
	}
}
