#include "support/SlimLock.h"

#include <windows.h>

namespace support
{
	namespace
	{
		// The platform's initialiser is a braced list of its own, written as it is meant.
		constexpr SRWLOCK free_platform_lock = SRWLOCK_INIT;
		static_assert(sizeof(SRWLOCK) == sizeof(void*) && free_platform_lock.Ptr == nullptr);

		PSRWLOCK as_platform_lock(void** a_state) noexcept
		{
			return reinterpret_cast<PSRWLOCK>(a_state);
		}
	}

	void SlimLock::lock() noexcept
	{
		::AcquireSRWLockExclusive(as_platform_lock(&_state));
	}

	void SlimLock::unlock() noexcept
	{
		::ReleaseSRWLockExclusive(as_platform_lock(&_state));
	}
}
