/* SPDX-License-Identifier: GPL-2.0 */
/* guestcheck.h - PASS/FAIL line helpers for the static test programs run in the QEMU guest */
#ifndef GUESTCHECK_H
#define GUESTCHECK_H

/*
 * Every check prints exactly one line, "PASS <name>" or "FAIL <name>: <why>",
 * which the guest's init counts. Names are "<mod>_<what>" without blanks.
 * Output is line-buffered so that a crash or watchdog still shows the lines
 * printed before it.
 */
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int gc_failed;
static const char *gc_watchdog_name = "watchdog";

static inline void gc_vline(int ok, const char *name, const char *fmt, va_list ap)
{
	if (ok) {
		printf("PASS %s\n", name);
	} else {
		gc_failed++;
		printf("FAIL %s: ", name);
		vprintf(fmt && *fmt ? fmt : "check failed", ap);
		printf("\n");
	}
	fflush(stdout);
}

/* gc_check(cond, name, why-format, ...): one PASS or FAIL line; returns cond. */
static inline int gc_check(int ok, const char *name, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	gc_vline(ok, name, fmt, ap);
	va_end(ap);
	return ok;
}

static inline void gc_pass(const char *name)
{
	gc_check(1, name, NULL);
}

static inline void gc_fail(const char *name, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	gc_vline(0, name, fmt, ap);
	va_end(ap);
}

/* Checks that a call failed with -1 and the given errno. */
#define GC_EXPECT_ERRNO(name, call, want_errno)                                   \
	do {                                                                      \
		long gc_r_ = (long)(call);                                        \
		int gc_e_ = errno;                                                \
		gc_check(gc_r_ == -1 && gc_e_ == (want_errno), (name),            \
			 "expected -1/%s, got %ld/%s", strerror(want_errno),      \
			 gc_r_, gc_r_ == -1 ? strerror(gc_e_) : "no error");      \
	} while (0)

/* Checks that a call returned 0 (or a non-negative value). */
#define GC_EXPECT_OK(name, call)                                                   \
	do {                                                                      \
		long gc_r_ = (long)(call);                                        \
		gc_check(gc_r_ >= 0, (name), "failed: %s", strerror(errno));      \
	} while (0)

static inline void gc_watchdog_fire(int sig)
{
	(void)sig;
	/* async-signal-safe output only */
	static const char pre[] = "FAIL ";
	static const char post[] = ": watchdog expired, test program hung\n";

	if (write(1, pre, sizeof(pre) - 1) < 0 ||
	    write(1, gc_watchdog_name, strlen(gc_watchdog_name)) < 0 ||
	    write(1, post, sizeof(post) - 1) < 0)
		_exit(3);
	_exit(2);
}

/*
 * Call first in main(): line-buffered stdout and a watchdog that prints a
 * FAIL line and exits when the program runs longer than 'seconds'.
 */
static inline void gc_init(const char *watchdog_name, unsigned int seconds)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (watchdog_name)
		gc_watchdog_name = watchdog_name;
	signal(SIGALRM, gc_watchdog_fire);
	alarm(seconds);
}

/* Exit status for main(): non-zero when any check failed. */
static inline int gc_exit_status(void)
{
	return gc_failed ? 1 : 0;
}

#endif /* GUESTCHECK_H */
