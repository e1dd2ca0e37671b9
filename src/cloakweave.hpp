// The twelve operations of _cloakweave, exported from the extension module
// with default visibility so that C++ callers can link against them.
#pragma once

#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define CLOAKWEAVE_EXPORT __attribute__((visibility("default")))
#else
#define CLOAKWEAVE_EXPORT
#endif

// Private resize. Each draws its noise from the kernel's cryptographically
// secure generator through a buffer of the calling thread: both may run on any
// number of threads at once. A failure of the generator throws
// std::system_error and releases nothing.
CLOAKWEAVE_EXPORT std::int64_t cloakweave_truncated_laplace(double epsilon, double delta,
                                                            double sensitivity);
CLOAKWEAVE_EXPORT std::string cloakweave_dp_resize(const std::string& sql, std::int64_t true_count,
                                                   double epsilon, double delta,
                                                   double sensitivity);

// Structural padding: each adds one dummy element by a fixed literal edit.
CLOAKWEAVE_EXPORT std::string cloakweave_pad_aggregate(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_column(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_cte(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_delete(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_insert(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_join(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_orderby(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_query(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_subquery(const std::string& sql);
CLOAKWEAVE_EXPORT std::string cloakweave_pad_update(const std::string& sql);
