#include "support/Fatal.h"

#include "FatalReport.h"

namespace support
{
	void fail_and_terminate(std::string_view a_message, SourceLocation a_where)
	{
		throw test::FatalReport{ std::string{ a_message }, a_where };
	}
}
