// tests/cpp/expect.h: assertions on the message of an exception, for failures whose text is fixed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/borrow.h"
#include "core/fatal.h"

/// Runs stmt and expects an exception of `type` whose message is exactly msg.
#define EXPECT_THROW_MSG(stmt, type, msg)                         \
    do {                                                          \
        try {                                                     \
            stmt;                                                 \
            ADD_FAILURE() << "no " #type " from " #stmt;          \
        } catch (const type& e) {                                 \
            EXPECT_EQ(std::string(e.what()), msg);                \
        }                                                         \
    } while (0)

/// Runs stmt and expects a FatalError whose message is exactly msg.
#define EXPECT_FATAL(stmt, msg) EXPECT_THROW_MSG(stmt, zelto_core::FatalError, msg)

/// Runs stmt and expects a FatalError whose message contains text.
#define EXPECT_FATAL_CONTAINS(stmt, text)                                           \
    do {                                                                            \
        try {                                                                       \
            stmt;                                                                   \
            ADD_FAILURE() << "no FatalError from " #stmt;                           \
        } catch (const zelto_core::FatalError& e) {                                 \
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what(); \
        }                                                                           \
    } while (0)

/// Runs stmt and expects a refused borrow whose message is exactly msg.
#define EXPECT_REFUSED(stmt, msg) EXPECT_THROW_MSG(stmt, bind::BorrowError, msg)
