// Process-wide state that tests change, put back by the end of the scope even when an assertion
// leaves the test early.
#pragma once

#include "common/StringTable.h"

#include <utility>

// A seam installed through a setter that returns the value it replaces.
template <class Value>
class ScopedSeam {
public:
    using Setter = Value (*)(Value);
    ScopedSeam(Setter set, Value value) : m_set(set), m_old(set(std::move(value))) {}
    ~ScopedSeam() { m_set(std::move(m_old)); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Setter m_set;
    Value m_old;
};

// A variable (a static hook, a setting) that holds another value for the scope.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, T value) : m_ref(variable), m_old(std::move(variable)) { m_ref = std::move(value); }
    ~ScopedValue() { m_ref = std::move(m_old); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_ref;
    T m_old;
};

// The string tables' language for the scope.
class ScopedLanguage {
public:
    explicit ScopedLanguage(unsigned int language) : m_old(GetLanguage()) { SetLanguage(language); }
    ~ScopedLanguage() { SetLanguage(m_old); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    unsigned int m_old;
};
