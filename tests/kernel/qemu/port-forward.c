/*
 * isa-port-forward: an ISA device whose I/O ports are answered by a program outside QEMU.
 *
 * Every byte the guest reads or writes inside [iobase, iobase + iosize) is sent over a Unix
 * stream socket as four bytes: the direction ('R' or 'W'), the port (low byte, high byte) and
 * the value written (0 for a read).  QEMU then waits for one byte: the value read, or any byte
 * as the acknowledgement of a write.  The vCPU that made the access stands still until the
 * answer arrives, so the other side sees the guest's accesses one at a time and in order, as a
 * card on the bus would.
 *
 * Several instances naming the same socket share one connection, so a card whose ports lie in
 * several ranges (a controller block and a window, at bases of a machine file's choosing) is one
 * conversation.  Wider accesses reach the device as single bytes, lowest port first, as on an
 * 8-bit ISA card.  A lost or refused connection ends QEMU: a guest that goes on with made-up
 * answers would test nothing.
 *
 * Properties: iobase, iosize, socket (the path of the listening socket, which must exist when
 * the device is realized).
 *
 * This program is free software; you can redistribute it and/or modify it under the terms of
 * the GNU General Public License as published by the Free Software Foundation; either version 2
 * or (at your option) any later version.
 */

#include "qemu/osdep.h"
#include "hw/isa/isa.h"
#include "hw/qdev-properties.h"
#include "qapi/error.h"
#include "qemu/error-report.h"
#include "qemu/module.h"
#include "qom/object.h"

#include <sys/socket.h>
#include <sys/un.h>

#define TYPE_ISA_PORT_FORWARD "isa-port-forward"
OBJECT_DECLARE_SIMPLE_TYPE(ISAPortForwardState, ISA_PORT_FORWARD)

struct ISAPortForwardState {
    ISADevice parent_obj;

    uint32_t iobase;
    uint32_t iosize;
    char *socket_path;
    int fd;
    MemoryRegion io;
};

/* The connections of this QEMU, one per socket path. */
typedef struct PortForwardConnection {
    char *path;
    int fd;
    QLIST_ENTRY(PortForwardConnection) next;
} PortForwardConnection;

static QLIST_HEAD(, PortForwardConnection) connections =
    QLIST_HEAD_INITIALIZER(connections);

static int port_forward_connect(const char *path, Error **errp)
{
    PortForwardConnection *c;
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    int fd;

    QLIST_FOREACH(c, &connections, next) {
        if (strcmp(c->path, path) == 0) {
            return c->fd;
        }
    }
    if (strlen(path) >= sizeof(address.sun_path)) {
        error_setg(errp, "socket path '%s' is too long", path);
        return -1;
    }
    strcpy(address.sun_path, path);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_setg_errno(errp, errno, "cannot make a socket");
        return -1;
    }
    if (connect(fd, (struct sockaddr *)&address, sizeof(address)) < 0) {
        error_setg_errno(errp, errno, "cannot connect to '%s'", path);
        close(fd);
        return -1;
    }
    c = g_new0(PortForwardConnection, 1);
    c->path = g_strdup(path);
    c->fd = fd;
    QLIST_INSERT_HEAD(&connections, c, next);
    return fd;
}

static void port_forward_lost(ISAPortForwardState *s, const char *what)
{
    error_report("isa-port-forward: %s the server at '%s' failed (%s); stopping",
                 what, s->socket_path, errno ? strerror(errno) : "connection closed");
    exit(1);
}

/* One access: the request out, the answer in. */
static uint8_t port_forward_exchange(ISAPortForwardState *s, char direction,
                                     hwaddr addr, uint8_t value)
{
    uint32_t port = s->iobase + addr;
    uint8_t request[4] = { direction, port & 0xff, (port >> 8) & 0xff, value };
    uint8_t answer;
    size_t done = 0;

    while (done < sizeof(request)) {
        ssize_t n = send(s->fd, request + done, sizeof(request) - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            port_forward_lost(s, "sending to");
        }
        done += n;
    }
    for (;;) {
        ssize_t n = recv(s->fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n < 0 ? errno : 0;
            port_forward_lost(s, "waiting for");
        }
        return answer;
    }
}

static uint64_t port_forward_read(void *opaque, hwaddr addr, unsigned size)
{
    return port_forward_exchange(opaque, 'R', addr, 0);
}

static void port_forward_write(void *opaque, hwaddr addr, uint64_t value,
                               unsigned size)
{
    port_forward_exchange(opaque, 'W', addr, value & 0xff);
}

static const MemoryRegionOps port_forward_ops = {
    .read = port_forward_read,
    .write = port_forward_write,
    .valid.min_access_size = 1,
    .valid.max_access_size = 4,
    .impl.min_access_size = 1,
    .impl.max_access_size = 1,
    .endianness = DEVICE_LITTLE_ENDIAN,
};

static void port_forward_realize(DeviceState *d, Error **errp)
{
    ISADevice *dev = ISA_DEVICE(d);
    ISAPortForwardState *s = ISA_PORT_FORWARD(d);

    if (!s->socket_path || !*s->socket_path) {
        error_setg(errp, "isa-port-forward needs socket=PATH");
        return;
    }
    if (s->iosize == 0 || s->iobase > 0xffff || s->iosize > 0x10000 - s->iobase) {
        error_setg(errp, "isa-port-forward: ports 0x%x+0x%x do not fit the I/O space",
                   s->iobase, s->iosize);
        return;
    }
    s->fd = port_forward_connect(s->socket_path, errp);
    if (s->fd < 0) {
        return;
    }
    memory_region_init_io(&s->io, OBJECT(dev), &port_forward_ops, s,
                          TYPE_ISA_PORT_FORWARD, s->iosize);
    memory_region_add_subregion(isa_address_space_io(dev), s->iobase, &s->io);
}

static Property port_forward_properties[] = {
    DEFINE_PROP_UINT32("iobase", ISAPortForwardState, iobase, 0xa20),
    DEFINE_PROP_UINT32("iosize", ISAPortForwardState, iosize, 0x60),
    DEFINE_PROP_STRING("socket", ISAPortForwardState, socket_path),
    DEFINE_PROP_END_OF_LIST(),
};

static void port_forward_class_init(ObjectClass *klass, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(klass);

    dc->realize = port_forward_realize;
    device_class_set_props(dc, port_forward_properties);
    set_bit(DEVICE_CATEGORY_MISC, dc->categories);
}

static const TypeInfo port_forward_info = {
    .name = TYPE_ISA_PORT_FORWARD,
    .parent = TYPE_ISA_DEVICE,
    .instance_size = sizeof(ISAPortForwardState),
    .class_init = port_forward_class_init,
};

static void port_forward_register_types(void)
{
    type_register_static(&port_forward_info);
}

type_init(port_forward_register_types)
