#include "AbnormalEnd.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace standin
{
	namespace
	{
		// What the report of a stack overflow may take of the stack.
		constexpr ULONG reserved_stack_bytes = 64 * 1024;

		const char* program_name = "";

		// Written straight to the handle: after a fault, the C library's locks may be held.
		[[noreturn]] void end_with(const char* a_what)
		{
			char       line[512];
			const auto length = std::snprintf(line, sizeof(line), "%s: ended abnormally: %s\n", program_name, a_what);
			DWORD      written = 0;
			::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::min<int>(length, sizeof(line) - 1)), &written, nullptr);
			::TerminateProcess(::GetCurrentProcess(), abnormal_end_exit_code);
			std::abort();
		}

		const char* exception_name(DWORD a_code)
		{
			switch (a_code) {
			case EXCEPTION_STACK_OVERFLOW:
				return "a stack overflow";
			case EXCEPTION_ACCESS_VIOLATION:
				return "an access violation";
			case EXCEPTION_ILLEGAL_INSTRUCTION:
				return "an illegal instruction";
			case EXCEPTION_INT_DIVIDE_BY_ZERO:
				return "a division by zero";
			default:
				return "an exception";
			}
		}

		LONG WINAPI report_fault(EXCEPTION_POINTERS* a_fault)
		{
			const auto& record = *a_fault->ExceptionRecord;
			char        what[128];
			std::snprintf(what, sizeof(what), "%s (exception 0x%08lX at 0x%p)", exception_name(record.ExceptionCode), record.ExceptionCode, record.ExceptionAddress);
			end_with(what);
		}

		[[noreturn]] void report_uncaught()
		{
			std::string what = "an exception that nothing caught";
			try {
				if (const auto exception = std::current_exception()) {
					std::rethrow_exception(exception);
				}
				what = "std::terminate called with no exception";
			} catch (const std::exception& e) {
				what += ": ";
				what += e.what();
			} catch (...) {
				what += " (not a std::exception)";
			}
			end_with(what.c_str());
		}
	}

	void report_abnormal_ends(const char* a_program)
	{
		program_name = a_program;
		std::setvbuf(stdout, nullptr, _IONBF, 0);
		ULONG reserve = reserved_stack_bytes;
		::SetThreadStackGuarantee(&reserve);
		::SetUnhandledExceptionFilter(report_fault);
		std::set_terminate(report_uncaught);
	}
}
