"""A Modbus server for the master tests: TCP on a port, or RTU/ASCII on a serial device.

Holding and input registers 0..9 hold 10..19; 0x100, 0x102, 0x104 and 0x106 hold 1.234 as a 32-bit float in
the four byte orders (4321, 1234, 2143, 3412), 0x110, 0x112, 0x114 and 0x116 hold -123456 as a 32-bit integer
in the same four orders. Registers
and coils outside 0..0x1FF answer exception 02. Every write is printed as "SET <address> <values>".
Usage: pymodbus_server.py tcp PORT | rtu DEVICE | ascii DEVICE (PORT 0: a port of its own choice, announced as
"listening on AF=2 127.0.0.1:<port>")
"""
import asyncio
import sys

from pymodbus.constants import Endian
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.payload import BinaryPayloadBuilder
from pymodbus.server import StartAsyncTcpServer, StartSerialServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer


class Block(ModbusSequentialDataBlock):
    def setValues(self, address, values):
        super().setValues(address, values)
        shown = [int(v) for v in values] if isinstance(values, list) else [int(values)]
        print("SET", address, " ".join(str(v) for v in shown), flush=True)


def registers():
    regs = [0] * 0x200
    for i in range(10):
        regs[i] = 10 + i
    orders = [(Endian.Big, Endian.Big), (Endian.Little, Endian.Little), (Endian.Big, Endian.Little),
              (Endian.Little, Endian.Big)]
    for n, (byteorder, wordorder) in enumerate(orders):
        builder = BinaryPayloadBuilder(byteorder=byteorder, wordorder=wordorder)
        builder.add_32bit_float(1.234)
        regs[0x100 + 2 * n:0x102 + 2 * n] = builder.to_registers()
    for n, (byteorder, wordorder) in enumerate(orders):
        builder = BinaryPayloadBuilder(byteorder=byteorder, wordorder=wordorder)
        builder.add_32bit_int(-123456)
        regs[0x110 + 2 * n:0x112 + 2 * n] = builder.to_registers()
    return regs


async def serve_tcp(context, port):
    """Serves on the port (0: one of its own choice), announced once bound as "listening on AF=2 ADDRESS:PORT"."""
    server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", port), defer_start=True)
    serving = asyncio.ensure_future(server.serve_forever())
    await server.serving
    print("listening on AF=2 127.0.0.1:%d" % server.server.sockets[0].getsockname()[1], flush=True)
    print("READY", flush=True)
    await serving


def main():
    store = ModbusSlaveContext(di=Block(0, [0] * 0x200), co=Block(0, [0] * 0x200), hr=Block(0, registers()),
                               ir=Block(0, registers()), zero_mode=True)
    context = ModbusServerContext(slaves=store, single=True)
    if sys.argv[1] == "tcp":
        asyncio.run(serve_tcp(context, int(sys.argv[2])))
    else:
        print("READY", flush=True)
        framer = ModbusRtuFramer if sys.argv[1] == "rtu" else ModbusAsciiFramer
        StartSerialServer(context=context, framer=framer, port=sys.argv[2], baudrate=19200, timeout=0.05)


main()
