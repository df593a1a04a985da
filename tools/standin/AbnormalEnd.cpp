#include "AbnormalEnd.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/UniqueHandle.h"

namespace standin
{
	namespace
	{
		// What the faulting thread may take of its stack to hand its fault over, on Windows;
		// Wine leaves it what remains below the guard page.
		constexpr ULONG  reserved_stack_bytes = 64 * 1024;
		constexpr SIZE_T reporter_stack_bytes = 64 * 1024;

		const char* program_name = "";

		// A fault is reported by a thread of its own, on its own stack: the faulting thread
		// may have none left, a stack overflow's, for more than handing it over.
		// The signal may come at the end of the process too, when its handle is closed: only a
		// fault handed over is reported.
		support::UniqueHandle fault_signal;
		support::UniqueHandle reporter;
		std::atomic<bool>     handed_over{ false };
		DWORD                 fault_code = 0;
		void*                 fault_address = nullptr;

		// Written straight to the handle: after a fault, the C library's locks may be held.
		[[noreturn]] void end_with(const char* a_what)
		{
			char       line[512];
			const auto length = std::snprintf(line, sizeof(line), "%s: ended abnormally: %s\n", program_name, a_what);
			DWORD      written = 0;
			::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::clamp<int>(length, 0, sizeof(line) - 1)), &written, nullptr);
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

		DWORD WINAPI report_handed_over_fault(void*)
		{
			if (::WaitForSingleObject(fault_signal.get(), INFINITE) != WAIT_OBJECT_0 || !handed_over) {
				return 0;
			}
			char what[128];
			std::snprintf(what, sizeof(what), "%s (exception 0x%08lX at 0x%p)", exception_name(fault_code), fault_code, fault_address);
			end_with(what);
		}

		[[noreturn]] void hand_over(const EXCEPTION_RECORD& a_fault)
		{
			fault_code = a_fault.ExceptionCode;
			fault_address = a_fault.ExceptionAddress;
			handed_over = true;
			::SetEvent(fault_signal.get());
			for (;;) {
				::Sleep(INFINITE);
			}
		}

		// First of all handlers, before a frame's handler needs stack that is not there.
		LONG WINAPI catch_stack_overflow(EXCEPTION_POINTERS* a_fault)
		{
			if (a_fault->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
				hand_over(*a_fault->ExceptionRecord);
			}
			return EXCEPTION_CONTINUE_SEARCH;
		}

		LONG WINAPI catch_unhandled(EXCEPTION_POINTERS* a_fault)
		{
			hand_over(*a_fault->ExceptionRecord);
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
		fault_signal.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
		reporter.reset(::CreateThread(nullptr, reporter_stack_bytes, report_handed_over_fault, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
		ULONG reserve = reserved_stack_bytes;
		::SetThreadStackGuarantee(&reserve);
		::AddVectoredExceptionHandler(TRUE, catch_stack_overflow);
		::SetUnhandledExceptionFilter(catch_unhandled);
		std::set_terminate(report_uncaught);
	}
}
