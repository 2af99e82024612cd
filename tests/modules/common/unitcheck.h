/* SPDX-License-Identifier: GPL-2.0 */
/* unitcheck.h - tiny assert helper for the user-space tests of the module cores */
#ifndef UNITCHECK_H
#define UNITCHECK_H

#include <stdio.h>

static int uc_failures;
static int uc_checks;

/* UC_CHECK(cond, fmt, ...): records a failure with file, line and message. */
#define UC_CHECK(cond, ...)                                                     \
	do {                                                                    \
		uc_checks++;                                                    \
		if (!(cond)) {                                                  \
			uc_failures++;                                          \
			fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__,  \
				__LINE__, #cond);                               \
			fprintf(stderr, __VA_ARGS__);                           \
			fputc('\n', stderr);                                    \
		}                                                               \
	} while (0)

#define UC_EQ_INT(got, want)                                                    \
	UC_CHECK((long long)(got) == (long long)(want), "got %lld, want %lld", \
		 (long long)(got), (long long)(want))

/* Return value of main(): prints a summary and fails when a check failed. */
static inline int uc_finish(const char *name)
{
	printf("%s: %d checks, %d failed\n", name, uc_checks, uc_failures);
	return uc_failures ? 1 : 0;
}

#endif /* UNITCHECK_H */
