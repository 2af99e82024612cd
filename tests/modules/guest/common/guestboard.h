/* SPDX-License-Identifier: GPL-2.0 */
/* guestboard.h - shared helpers for the test board modules of the QEMU guest */
#ifndef GUESTBOARD_H
#define GUESTBOARD_H

/*
 * The guest is an x86 PC without device tree, and x86 refuses ioremap() of
 * system RAM. The harness therefore gives the guest one QEMU "ivshmem-plain"
 * PCI device (vendor 0x1af4, device 0x1110) whose BAR 2 is 128 MiB of plain
 * memory behind a PCI window: drivers request, ioremap() and mmap() it just
 * like programmable-logic registers, and the board module can read and write
 * the same bytes to play the other side. Each module owns one fixed slice of
 * the BAR (GB_SLICE_*), so boards loaded together never overlap.
 *
 * Interrupts come from a software irq descriptor on the kernel's dummy irq
 * chip (the Debian kernel has no irq_sim): the driver request_irq()s it as
 * usual and the board fires it with gb_irq_fire(), which runs the handler
 * with interrupts off, as a hard interrupt would.
 *
 * request_irq() pins the module that allocated the descriptor, so the guest
 * script must rmmod the driver before the board.
 */
#include <linux/errno.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/irq.h>
#include <linux/irqdesc.h>
#include <linux/pci.h>

#define GB_SHM_VENDOR 0x1af4
#define GB_SHM_DEVICE 0x1110
#define GB_SHM_BAR 2

/* Slices of the shared BAR: offset, length. */
#define GB_SLICE_VARNISK_OFF	0x0000000	/* 16 MiB registers + scan-line memory */
#define GB_SLICE_VARNISK_LEN	0x2000000
#define GB_SLICE_SENNIC_OFF	0x2000000
#define GB_SLICE_SENNIC_LEN	0x0800000
#define GB_SLICE_DRAVIK_OFF	0x2800000
#define GB_SLICE_DRAVIK_LEN	0x0800000
#define GB_SLICE_YSELT_OFF	0x3000000
#define GB_SLICE_YSELT_LEN	0x0800000
#define GB_SLICE_QYR_VIDEO_OFF	0x3800000
#define GB_SLICE_QYR_VIDEO_LEN	0x0800000
#define GB_SLICE_JORVANE_OFF	0x4000000
#define GB_SLICE_JORVANE_LEN	0x0800000
#define GB_SLICE_SPARE_OFF	0x4800000	/* 0x4800000..0x7ffffff: free */
#define GB_SLICE_SPARE_LEN	0x3800000

/*
 * Fills 'res' with [off, off + len) of the shared BAR and enables the PCI
 * device's memory decoding. Balance with gb_shm_put().
 */
static inline int gb_shm_resource(resource_size_t off, resource_size_t len,
				  const char *name, struct resource *res)
{
	struct pci_dev *pdev;
	resource_size_t start, size;
	int ret;

	pdev = pci_get_device(GB_SHM_VENDOR, GB_SHM_DEVICE, NULL);
	if (!pdev)
		return -ENODEV;
	ret = pci_enable_device_mem(pdev);
	if (ret) {
		pci_dev_put(pdev);
		return ret;
	}
	start = pci_resource_start(pdev, GB_SHM_BAR);
	size = pci_resource_len(pdev, GB_SHM_BAR);
	pci_dev_put(pdev);
	if (!start || off + len > size)
		return -ENOSPC;

	memset(res, 0, sizeof(*res));
	res->start = start + off;
	res->end = start + off + len - 1;
	res->flags = IORESOURCE_MEM;
	res->name = name;
	return 0;
}

static inline void gb_shm_put(void)
{
	struct pci_dev *pdev;

	pdev = pci_get_device(GB_SHM_VENDOR, GB_SHM_DEVICE, NULL);
	if (!pdev)
		return;
	pci_disable_device(pdev);
	pci_dev_put(pdev);
}

/* Allocates a requestable software interrupt; returns the irq number or < 0. */
static inline int gb_irq_alloc(void)
{
	int irq = irq_alloc_desc(NUMA_NO_NODE);

	if (irq < 0)
		return irq;
	irq_set_chip_and_handler(irq, &dummy_irq_chip, handle_simple_irq);
	irq_modify_status(irq, IRQ_NOREQUEST | IRQ_NOAUTOEN, IRQ_NOPROBE);
	return irq;
}

static inline void gb_irq_free(int irq)
{
	if (irq > 0)
		irq_free_desc(irq);
}

/* Runs the interrupt's handlers now, from any context. */
static inline int gb_irq_fire(int irq)
{
	return generic_handle_irq_safe(irq);
}

#endif /* GUESTBOARD_H */
