// bind/python.h: the one place that includes <Python.h>; everything here is the stable ABI of 3.11.
#pragma once

#ifndef Py_LIMITED_API
#error "the library is built against the stable ABI only; the build defines Py_LIMITED_API"
#endif

#define PY_SSIZE_T_CLEAN
#include <Python.h>
