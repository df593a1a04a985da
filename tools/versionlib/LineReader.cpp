/*
 * Takes lines byte by byte straight from the stream's buffer, holding at most _longest bytes of
 * each.
 */
#include "LineReader.h"

namespace versionlib
{
	bool LineReader::next()
	{
		using traits = std::istream::traits_type;
		_line.clear();
		_too_long = false;
		auto* const buffer = _in.rdbuf();
		auto        byte = buffer->sbumpc();
		// A line end that closes the stream starts no further line.
		if (traits::eq_int_type(byte, traits::eof())) {
			return false;
		}
		++_number;
		for (; !traits::eq_int_type(byte, traits::eof()) && traits::to_char_type(byte) != '\n'; byte = buffer->sbumpc()) {
			if (_line.size() < _longest) {
				_line.push_back(traits::to_char_type(byte));
			} else {
				_too_long = true;
			}
		}
		// Drops the part already held, so text() shows no cut line.
		if (_too_long) {
			_line.clear();
		}
		return true;
	}
}
