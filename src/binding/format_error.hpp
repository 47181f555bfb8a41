// TemplateFormatError instances from formatter error records. The builders
// return the exception to raise; raise_format_error sets it.
#pragma once

#include <string_view>

#include "binding/ref.hpp"
#include "formatter/error.hpp"

namespace zelto::binding {

// A new TemplateFormatError with `code`, `message`, `range` and `diagnostic`
// set in that order. When the interpreter fails on the way (creating the
// instance or setting an attribute), that Python error is returned instead and
// no further attribute is set. Returns null only when not even that error
// could be obtained.
[[nodiscard]] Ref to_template_format_error(const formatter::FormatterError& error);

// The same with the code "zelto.format.provider-invalid", range and
// diagnostic None.
[[nodiscard]] Ref provider_invalid_error(std::string_view message);

// Raises the exception that `exception` holds; returns null for the caller's
// return statement.
PyObject* raise_exception_object(Ref exception);

// to_template_format_error, raised.
inline PyObject* raise_format_error(const formatter::FormatterError& error) {
    return raise_exception_object(to_template_format_error(error));
}

}  // namespace zelto::binding
