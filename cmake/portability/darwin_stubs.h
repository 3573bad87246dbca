#pragma once

// Declarations only, never definitions: just enough of Darwin for the portability check
// (cmake/VelmoraLint.cmake) to compile our `#if defined(__APPLE__)` branches on Linux. Nothing
// here is linked or run. Each group names the Darwin header that declares it there; names,
// types and member order follow Apple's headers, so a branch that compiles against this file
// uses the calls and fields as they really are. Members and constants no branch reads are left
// out: when a branch needs one, copy it here from the Apple header named above its group.
// A name that is missing here fails the check, which is the point: a Darwin call is added here
// on purpose, after looking it up, not guessed by the compiler.
//
// The stub headers in darwin_include/ (libproc.h, sys/proc_info.h, ...) exist so that the
// branches' own #include lines resolve; they all lead here.

#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

// <sys/socket.h>
#define SO_NOSIGPIPE 0x1022 // a write to a closed peer fails with EPIPE instead of a signal

// <sys/un.h>
// (Darwin's sockaddr_un also has a length byte, sun_len; glibc's has none. Zero-fill the
// address and leave sun_len alone: the kernel takes the length from bind/connect.)
#define SOL_LOCAL 0
#define LOCAL_PEERCRED 0x001 // struct xucred
#define LOCAL_PEERPID 0x002  // pid_t
#define LOCAL_PEEREPID 0x003 // pid_t

// <sys/ucred.h>
#define XUCRED_VERSION 0
struct xucred {
    unsigned int cr_version;
    uid_t cr_uid;
    short cr_ngroups;
    gid_t cr_groups[16];
};

// <unistd.h>
extern "C" int getpeereid(int socket, uid_t* uid, gid_t* gid);

// <sys/proc.h>: process states (proc_bsdinfo::pbi_status)
#define SIDL 1
#define SRUN 2
#define SSLEEP 3
#define SSTOP 4
#define SZOMB 5

// <sys/proc_info.h>
#define PROC_ALL_PIDS 1
#define PROC_PGRP_ONLY 2
#define PROC_TTY_ONLY 3
#define PROC_UID_ONLY 4
#define PROC_RUID_ONLY 5
#define PROC_PPID_ONLY 6

// proc_pidinfo flavors
#define PROC_PIDLISTFDS 1
#define PROC_PIDLISTFD_SIZE (sizeof(struct proc_fdinfo))
#define PROC_PIDTBSDINFO 3
#define PROC_PIDTBSDINFO_SIZE (sizeof(struct proc_bsdinfo))

// proc_pidfdinfo flavors
#define PROC_PIDFDVNODEINFO 1
#define PROC_PIDFDVNODEPATHINFO 2
#define PROC_PIDFDSOCKETINFO 3
#define PROC_PIDFDSOCKETINFO_SIZE (sizeof(struct socket_fdinfo))

// proc_fdinfo::proc_fdtype
#define PROX_FDTYPE_ATALK 0
#define PROX_FDTYPE_VNODE 1
#define PROX_FDTYPE_SOCKET 2
#define PROX_FDTYPE_PSHM 3
#define PROX_FDTYPE_PSEM 4
#define PROX_FDTYPE_KQUEUE 5
#define PROX_FDTYPE_PIPE 6

// socket_info::soi_kind
#define SOCKINFO_GENERIC 0
#define SOCKINFO_IN 1
#define SOCKINFO_TCP 2
#define SOCKINFO_UN 3

// in_sockinfo::insi_vflag
#define INI_IPV4 0x1
#define INI_IPV6 0x2

#define MAXCOMLEN 16
#define TSI_T_NTIMERS 4

struct proc_bsdinfo {
    std::uint32_t pbi_flags;
    std::uint32_t pbi_status;
    std::uint32_t pbi_xstatus;
    std::uint32_t pbi_pid;
    std::uint32_t pbi_ppid;
    uid_t pbi_uid;
    gid_t pbi_gid;
    uid_t pbi_ruid;
    gid_t pbi_rgid;
    uid_t pbi_svuid;
    gid_t pbi_svgid;
    std::uint32_t rfu_1;
    char pbi_comm[MAXCOMLEN];
    char pbi_name[2 * MAXCOMLEN];
    std::uint32_t pbi_nfiles;
    std::uint32_t pbi_pgid;
    std::uint32_t pbi_pjobc;
    std::uint32_t e_tdev;
    std::uint32_t e_tpgid;
    std::int32_t pbi_nice;
    std::uint64_t pbi_start_tvsec;
    std::uint64_t pbi_start_tvusec;
};

struct proc_fdinfo {
    std::int32_t proc_fd;
    std::uint32_t proc_fdtype;
};

struct proc_fileinfo {
    std::uint32_t fi_openflags;
    std::uint32_t fi_status;
    off_t fi_offset;
    std::int32_t fi_type;
    std::uint32_t fi_guardflags;
};

struct in4in6_addr {
    std::uint32_t i46a_pad32[3];
    in_addr i46a_addr4;
};

struct in_sockinfo {
    int insi_fport; // network order
    int insi_lport; // network order
    std::uint64_t insi_gencnt;
    std::uint32_t insi_flags;
    std::uint32_t insi_flow;
    std::uint8_t insi_vflag; // INI_IPV4, INI_IPV6
    std::uint8_t insi_ip_ttl;
    std::uint32_t rfu_1;
    union {
        in4in6_addr ina_46;
        in6_addr ina_6;
    } insi_faddr;
    union {
        in4in6_addr ina_46;
        in6_addr ina_6;
    } insi_laddr;
};

struct tcp_sockinfo {
    in_sockinfo tcpsi_ini;
    int tcpsi_state;
    int tcpsi_timer[TSI_T_NTIMERS];
    int tcpsi_mss;
    std::uint32_t tcpsi_flags;
    std::uint32_t rfu_1;
    std::uint64_t tcpsi_tp;
};

struct socket_info {
    // (soi_stat, a struct vinfo_stat, comes first in Apple's header; no branch reads it.)
    std::uint64_t soi_so;
    std::uint64_t soi_pcb;
    int soi_type;
    int soi_protocol;
    int soi_family;
    short soi_options;
    short soi_linger;
    short soi_state;
    short soi_qlen;
    short soi_incqlen;
    short soi_qlimit;
    short soi_timeo;
    unsigned short soi_error;
    std::uint32_t soi_oobmark;
    // (soi_rcv and soi_snd, two struct sockbuf_info, come here.)
    int soi_kind; // SOCKINFO_*
    std::uint32_t rfu_1;
    union {
        in_sockinfo pri_in;   // SOCKINFO_IN
        tcp_sockinfo pri_tcp; // SOCKINFO_TCP
    } soi_proto;
};

struct socket_fdinfo {
    proc_fileinfo pfi;
    socket_info psi;
};

// <libproc.h>
#define PROC_PIDPATHINFO_SIZE 1024
#define PROC_PIDPATHINFO_MAXSIZE (4 * 1024)

extern "C" {
int proc_listpids(std::uint32_t type, std::uint32_t typeinfo, void* buffer, int buffersize);
int proc_listallpids(void* buffer, int buffersize);
int proc_pidinfo(int pid, int flavor, std::uint64_t arg, void* buffer, int buffersize);
int proc_pidfdinfo(int pid, int fd, int flavor, void* buffer, int buffersize);
int proc_name(int pid, void* buffer, std::uint32_t buffersize);
int proc_pidpath(int pid, void* buffer, std::uint32_t buffersize);
}
