-- revenue by region and market segment, in the style of analytical benchmarks
with regional_orders as (
	select
		n.n_regionkey,
		o.o_orderkey,
		o.o_custkey,
		o.o_orderdate,
		o.o_totalprice
	from
		orders o
		join customer c on c.c_custkey = o.o_custkey
		join nation n on n.n_nationkey = c.c_nationkey
	where
		o.o_orderdate >= date '1995-01-01'
		and o.o_orderdate < date '1996-01-01'
)
select
	r.r_name,
	c.c_mktsegment,
	count(distinct ro.o_orderkey) as order_count,
	sum(l.l_extendedprice * (1 - l.l_discount)) as revenue,
	avg(l.l_quantity) as avg_quantity,
	max(l.l_discount) as max_discount,
	min(l.l_tax) as min_tax,
	sum(l.l_quantity * l.l_extendedprice) / nullif(sum(l.l_quantity), 0) as weighted_price,
	sum(case when l.l_returnflag = 'R' then 1 else 0 end) as returned_lines,
	rank() over (partition by r.r_name order by sum(l.l_extendedprice) desc) as segment_rank
from
	regional_orders ro
	join region r on r.r_regionkey = ro.n_regionkey
	join customer c on c.c_custkey = ro.o_custkey
	join lineitem l on l.l_orderkey = ro.o_orderkey
	join (
		select
			s.s_suppkey,
			s.s_nationkey,
			sum(ps.ps_supplycost * ps.ps_availqty) as stock_value
		from
			supplier s
			join partsupp ps on ps.ps_suppkey = s.s_suppkey
		group by
			s.s_suppkey,
			s.s_nationkey
	) sv on sv.s_suppkey = l.l_suppkey
where
	l.l_shipmode in ('MAIL', 'SHIP', 'AIR')
	and l.l_commitdate < l.l_receiptdate
	and l.l_shipdate < l.l_commitdate
	and sv.stock_value > (
		select
			avg(ps2.ps_supplycost * ps2.ps_availqty) * 0.0001
		from
			partsupp ps2
	)
	and not exists (
		select
			*
		from
			lineitem l3
		where
			l3.l_orderkey = l.l_orderkey
			and l3.l_suppkey <> l.l_suppkey
			and l3.l_receiptdate > l3.l_commitdate
	)
	and c.c_acctbal > 0 -- only customers in credit
	and l.l_quantity between 1 and 50
	and r.r_name not like '%TEST%'
	and c.c_phone is not null
group by
	r.r_name,
	c.c_mktsegment
having
	sum(l.l_extendedprice * (1 - l.l_discount)) > 100000
order by
	revenue desc,
	r.r_name,
	c.c_mktsegment
limit 20;
